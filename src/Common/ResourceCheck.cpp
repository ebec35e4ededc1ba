/*
 * Verifies the compiled-in images against two text lists. readLines strips comment and blank
 * lines, readManifest turns tab-separated rows into ImageEntry values, and readMissing returns the
 * paths that must not resolve. checkImages runs both readers, then checkOne on each entry, then
 * compares the listed paths with the ones compiledInFiles finds by diffing the resource tree with
 * the collection unregistered and registered again. Problems are collected as one text line each
 * rather than stopping at the first.
 */
#include "Common/ResourceCheck.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QPixmap>
#include <QResource>
#include <QSet>

// The collection's own registration (rcc names these after qxclient.qrc);
// outside any namespace, as Q_INIT_RESOURCE requires.
static void unregisterOwnImages()
{
    Q_CLEANUP_RESOURCE(qxclient);
}

static void registerOwnImages()
{
    Q_INIT_RESOURCE(qxclient);
}

namespace ResourceCheck {

namespace {

// Walks the whole resource tree from ":/", subfolders included, so the result mixes this
// collection's files with any other registered resources.
QStringList allFiles()
{
    QStringList files;
    QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

// Non-comment, non-empty lines of a UTF-8 text file.
bool readLines(const QString &file, QStringList *lines, QString *error)
{
    QFile f(file);
    // On failure nothing is appended, and *error gets the file name and the reason when error is
    // given.
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(file, f.errorString());
        return false;
    }
    // Splitting on '\n' and dropping a trailing '\r' makes files with Windows line ends read the
    // same; '#' counts only as the very first character, so "  # x" is kept as a line.
    const QList<QByteArray> raw = f.readAll().split('\n');
    for (QByteArray line : raw) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        lines->append(QString::fromUtf8(line));
    }
    return true;
}

QString sizeText(const QSize &s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

void checkOne(const ImageEntry &e, QStringList *problems)
{
    // The first three checks each return at their first failure, so a wrong format is reported
    // once and not again as a load or size problem.
    QImageReader reader(e.path);
    const QByteArray format = reader.format();
    if (format != e.format) {
        problems->append(QStringLiteral("%1: format \"%2\", expected \"%3\"")
                             .arg(e.path, QString::fromLatin1(format), QString::fromLatin1(e.format)));
        return;
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        problems->append(QStringLiteral("%1: does not load (%2)").arg(e.path, reader.errorString()));
        return;
    }
    if (image.size() != e.size) {
        problems->append(QStringLiteral("%1: %2, expected %3").arg(e.path, sizeText(image.size()), sizeText(e.size)));
        return;
    }
    // The pixmap is loaded too, since a QImage that loads says nothing about QPixmap; this check
    // and the animation check can both add a line for the same entry.
    const QPixmap pixmap(e.path);
    if (pixmap.isNull() || pixmap.size() != e.size)
        problems->append(QStringLiteral("%1: QPixmap gives %2").arg(e.path, sizeText(pixmap.size())));
    // A "gif" entry must be an animation: a single-frame gif of the right size still fails, as
    // does one whose first frame has another size.
    if (e.format == "gif") {
        QMovie movie(e.path);
        if (!movie.isValid() || movie.frameCount() < 2 || !movie.jumpToFrame(0)
            || movie.currentImage().size() != e.size) {
            problems->append(QStringLiteral("%1: not an animation of %2 with two or more frames")
                                 .arg(e.path, sizeText(e.size)));
        }
    }
}

} // namespace

QVector<ImageEntry> readManifest(const QString &manifestFile, QString *error)
{
    QVector<ImageEntry> entries;
    QStringList lines;
    if (!readLines(manifestFile, &lines, error))
        return entries;
    // Each line needs at least four tab-separated fields, and a fifth (the note) is read past.
    // Example: ":/a.png<TAB>16<TAB>24<TAB>png<TAB>x" gives path ":/a.png", size 16x24 and format
    // "png".
    for (const QString &line : qAsConst(lines)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        bool okW = false;
        bool okH = false;
        ImageEntry e;
        if (fields.size() >= 4) {
            e.path = fields.at(0);
            e.size = QSize(fields.at(1).toInt(&okW), fields.at(2).toInt(&okH));
            e.format = fields.at(3).toLatin1();
        }
        // A line with fewer than four fields leaves okW false and so lands here too; one bad line
        // discards every entry read so far and returns an empty list.
        if (!okW || !okH || !e.path.startsWith(QLatin1String(":/")) || e.format.isEmpty()) {
            if (error)
                *error = QStringLiteral("malformed manifest line: %1").arg(line);
            return {};
        }
        entries.append(e);
    }
    return entries;
}

QStringList readMissing(const QString &missingFile, QString *error)
{
    QStringList lines;
    // Only an unopenable file sets *error; an empty or comment-only file gives an empty list and
    // no error.
    readLines(missingFile, &lines, error);
    return lines;
}

QStringList compiledInFiles()
{
    // Qt registers resources of its own (":/qt-project.org/", ":/qpdf/", …):
    // what our collection adds is what goes away while it is unregistered.
    const QStringList all = allFiles();
    // Until registerOwnImages runs, the collection's files are unreachable for the whole program,
    // which is why the header asks that no other thread load resources meanwhile.
    unregisterOwnImages();
    const QStringList others = allFiles();
    registerOwnImages();
    // A path present in both walks belongs to other resources; what remains is sorted so callers
    // get a stable order.
    const QSet<QString> foreign(others.begin(), others.end());
    QStringList files;
    for (const QString &path : all) {
        if (!foreign.contains(path))
            files.append(path);
    }
    files.sort();
    return files;
}

QStringList checkImages(const QString &manifestFile, const QString &missingFile)
{
    QStringList problems;
    QString error;
    const QVector<ImageEntry> entries = readManifest(manifestFile, &error);
    // An unreadable or malformed manifest is reported alone, with no image checked; error is still
    // empty when readMissing reuses it.
    if (!error.isEmpty())
        return {error};
    const QStringList missing = readMissing(missingFile, &error);
    if (!error.isEmpty())
        return {error};
    // Reached when the manifest holds only comment or blank lines, since a read error has returned
    // already.
    if (entries.isEmpty())
        return {QStringLiteral("the manifest lists no images")};

    QSet<QString> listed;
    for (const ImageEntry &e : entries) {
        // A duplicate is reported and still checked again, so its image problems may appear twice.
        if (listed.contains(e.path))
            problems.append(QStringLiteral("%1: listed twice").arg(e.path));
        listed.insert(e.path);
        checkOne(e, &problems);
    }
    // A missing path must neither be listed as an image nor resolve as a file or resource; a path
    // listed in both places gets only the first complaint.
    for (const QString &path : missing) {
        if (listed.contains(path))
            problems.append(QStringLiteral("%1: listed as an image and as missing").arg(path));
        else if (QFile::exists(path) || QResource(path).isValid())
            problems.append(QStringLiteral("%1: resolves, but must stay absent").arg(path));
    }
    // Every file of the collection must also be listed; the other direction falls to checkOne,
    // whose format check fails for a listed path that is not compiled in.
    for (const QString &path : compiledInFiles()) {
        if (!listed.contains(path))
            problems.append(QStringLiteral("%1: compiled in but not in the manifest").arg(path));
    }
    return problems;
}

} // namespace ResourceCheck
