// Local picture files handed to the text box by a drop or a paste: pictures
// named by their file URL when the box takes them, the URL's text otherwise.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QTextBlock>
#include <QTextImageFormat>
#include <QUrl>

#include "CustomControls/MyTextEdit.h"
#include "support/LoopbackHttpServer.h"
#include "support/QxTestEnv.h"

namespace {

using MyTextEditPicturesTest = QxTempDirTest;

// Collects one name for each image character in the document, in document order. Identical images
// next to each other can share one fragment, so a fragment is counted once per character of its
// length; two pasted pictures with the same name still give two names.
QStringList imageNames(QTextDocument *doc)
{
    QStringList names;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                for (int k = 0; k < it.fragment().length(); ++k)
                    names << it.fragment().charFormat().toImageFormat().name();
    return names;
}

void pasteUrls(MyTextEdit &edit, const QList<QUrl> &urls)
{
    // setMimeData gives the clipboard ownership of the data, so it is not deleted here.
    auto *data = new QMimeData;
    data->setUrls(urls);
    QGuiApplication::clipboard()->setMimeData(data);
    edit.paste();
}

TEST_F(MyTextEditPicturesTest, LocalPictureFilesBecomePicturesOnlyWhenSwitchedOn)
{
    // A space, a '#' and a non-ASCII name with an upper-case extension check that the file URL
    // round-trips and that the extension is matched whatever its case.
    const QString a = path(QStringLiteral("a b#1.png"));
    const QString b = path(QStringLiteral("图.JPG"));
    const QString text = path(QStringLiteral("notes.txt"));
    for (const QString &file : {a, b, text}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The text file gets one byte and the two pictures get a 300×40 PNG each.
        f.write(file == text ? QByteArray("x") : pngBytes(QSize(300, 40), Qt::red));
    }

    MyTextEdit edit;
    // Off by default: a pasted picture URL goes in as text, with no image.
    EXPECT_FALSE(edit.acceptsLocalPictures());
    pasteUrls(edit, {QUrl::fromLocalFile(a)});
    EXPECT_TRUE(imageNames(edit.document()).isEmpty());
    EXPECT_FALSE(edit.toPlainText().isEmpty());

    edit.clear();
    edit.setAcceptLocalPictures(true);
    pasteUrls(edit, {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    EXPECT_EQ(imageNames(edit.document()),
              (QStringList{QUrl::fromLocalFile(a).toString(), QUrl::fromLocalFile(b).toString()}));
    // imagePathFromName turns the stored file URL back into the local path, so a appears again
    // with its space and '#'.
    EXPECT_EQ(MyTextEdit::imagePathFromName(imageNames(edit.document()).first()), a);

    // Anything that is not a local picture file goes in as before.
    for (const QList<QUrl> &urls : {QList<QUrl>{QUrl::fromLocalFile(text)},
                                    QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1/x.png"))},
                                    QList<QUrl>{QUrl::fromLocalFile(path(QStringLiteral("missing.png")))},
                                    QList<QUrl>{QUrl::fromLocalFile(a), QUrl::fromLocalFile(text)}}) {
        // The cases are a text file, a remote URL, a missing file, and a mix of picture and text
        // file; the last shows that a single non-picture sends the whole paste in as text.
        edit.clear();
        pasteUrls(edit, urls);
        EXPECT_TRUE(imageNames(edit.document()).isEmpty()) << urls.first().toString().toStdString();
    }
}

} // namespace
