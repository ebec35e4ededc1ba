#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

// Checks the compiled-in images against the image manifest kept with the
// image generator (tools/images/manifest.tsv and missing.txt): every listed
// path loads at its size and in its format, no path of the missing list
// resolves, and nothing else is compiled in. Used by the tests and the
// start-up probe; needs a QGuiApplication (pixmaps are loaded too).
namespace ResourceCheck {

struct ImageEntry {
    QString path;   // resource path, ":/…"
    QSize size;
    QByteArray format; // as QImageReader names it: "png", "jpeg", "gif"
};

// Rows of manifest.tsv ("path<TAB>width<TAB>height<TAB>format<TAB>note",
// '#' starts a comment line). A malformed line is reported in *error.
QVector<ImageEntry> readManifest(const QString &manifestFile, QString *error = nullptr);

// Lines of missing.txt (one resource path per line, '#' comments).
QStringList readMissing(const QString &missingFile, QString *error = nullptr);

// The files that qxclient.qrc compiles in (not Qt's own resources), sorted.
// Briefly unregisters and re-registers the collection: call it only while no
// other thread loads resources.
QStringList compiledInFiles();

// All problems found, one line each; empty when the images are as listed.
QStringList checkImages(const QString &manifestFile, const QString &missingFile);

} // namespace ResourceCheck
