/*
 * Builds the updater's absolute path beside the program, or in a given folder, and starts it
 * detached from there.
 */
#include "platform/os/UpdaterLaunch.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace qxos {

QString updaterPath(const QString &folder)
{
    const QString dir = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    // absoluteFilePath resolves a relative folder against the working folder, so the started path
    // never needs a PATH search.
    return QDir(QFileInfo(dir).absoluteFilePath()).filePath(QStringLiteral("qxrenew.exe"));
}

bool launchUpdater(const QString &folder)
{
    const QString path = updaterPath(folder);
    const QFileInfo info(path);
    // Both checks fail alike for a missing file and for one without execute permission.
    if (!info.isFile() || !info.isExecutable()) {
        qWarning("updater qxrenew.exe not found beside the program");
        return false;
    }
    if (!QProcess::startDetached(path, {})) {
        qWarning("updater qxrenew.exe could not be started");
        return false;
    }
    return true;
}

} // namespace qxos
