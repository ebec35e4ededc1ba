/*
 * Writes a minimal PDF: the catalog as object 1, the page tree as 2, then for each page i a Page
 * object 3+2i and its content stream 4+2i, then the cross-reference table and trailer. The object
 * lambda numbers objects in the order of its calls, so the calls must follow that numbering.
 */
#include "support/TinyPdf.h"

#include <QFile>

namespace TinyPdf {

namespace {

QByteArray number(double value)
{
    // Four decimals, then trailing zeros and a bare dot are cut: 0.5 gives "0.5000" then "0.5",
    // and 612 gives "612". The dot test keeps the zeros of 600.
    QByteArray text = QByteArray::number(value, 'f', 4);
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.')))
        text.chop(1);
    return text;
}

} // namespace

Page page(double width, double height, const QColor &colour)
{
    return Page{0, 0, width, height, colour};
}

QByteArray build(const QList<Page> &pages)
{
    QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    QList<int> offsets; // of objects 1..n
    auto object = [&](const QByteArray &body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };

    QByteArray kids;
    // Two pages give "3 0 R 5 0 R".
    for (int i = 0; i < pages.size(); ++i)
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(pages.size()) + " >>");
    for (int i = 0; i < pages.size(); ++i) {
        const Page &p = pages.at(i);
        object("<< /Type /Page /Parent 2 0 R /MediaBox [" + number(p.x0) + ' ' + number(p.y0) + ' ' + number(p.x1)
                + ' ' + number(p.y1) + "] "
               + (p.userUnit > 0 ? "/UserUnit " + QByteArray::number(p.userUnit, 'f', 8) + ' ' : QByteArray())
               + "/Contents " + QByteArray::number(4 + 2 * i) + " 0 R >>");
        const QByteArray content = number(p.colour.redF()) + ' ' + number(p.colour.greenF()) + ' '
                                   + number(p.colour.blueF()) + " rg " + number(p.x0) + ' ' + number(p.y0) + ' '
                                   + number(p.x1 - p.x0) + ' ' + number(p.y1 - p.y0) + " re f\n";
        object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream");
    }

    const int xref = pdf.size();
    // One entry per object plus the free entry of object 0, each exactly 20 bytes with a ten-digit
    // offset, as readers index them.
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

bool write(const QString &path, const QList<Page> &pages)
{
    QFile file(path);
    const QByteArray bytes = build(pages);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace TinyPdf
