#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

// Small PDF files for tests: one page per entry, each page's MediaBox as
// given and its whole box filled with the page's own colour, so that
// pictures of different pages can be told apart. The cross-reference table
// is valid, so a reader needs no repair.
namespace TinyPdf {

struct Page {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0; // the MediaBox, as written
    QColor colour = Qt::red;
    double userUnit = 0; // points per unit when above 0 (a tiny one makes the page empty)
};

// A page of width × height points with its origin at (0, 0).
Page page(double width, double height, const QColor &colour);

QByteArray build(const QList<Page> &pages);
bool write(const QString &path, const QList<Page> &pages);

} // namespace TinyPdf
