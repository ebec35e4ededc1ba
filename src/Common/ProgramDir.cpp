/*
 * Picks the folder for the program's files in three steps: a non-empty QX_PROGRAM_DIR wins, then
 * the executable's folder if it exists and is writable, else the application's data folder,
 * created first.
 */
#include "Common/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString writableProgramDir()
{
    const QString chosen = qEnvironmentVariable("QX_PROGRAM_DIR");
    if (!chosen.isEmpty())
        return QDir::cleanPath(QDir::fromNativeSeparators(chosen));

    const QString programDir = QCoreApplication::applicationDirPath();
    const QFileInfo info(programDir);
    if (!programDir.isEmpty() && info.isDir() && info.isWritable())
        return QDir::cleanPath(programDir);

    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return QDir::cleanPath(data);
}
