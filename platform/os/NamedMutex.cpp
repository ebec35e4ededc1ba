/*
 * Gives a process a lock by name: the constructor opens, creating it if needed, the hashed lock
 * file for the name and tries a non-blocking exclusive flock on it; the destructor's close
 * releases it.
 */
#include "platform/os/NamedMutex.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qxos {

QString NamedMutex::lockFilePathFor(const QString &name)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(folder).filePath(QStringLiteral("qx-%1.lock").arg(QString::fromLatin1(hash)));
}

NamedMutex::NamedMutex(const QString &name)
    : m_path(lockFilePathFor(name))
{
    // O_NOFOLLOW refuses a symlink at the path; a failed open leaves m_fd at -1 and m_owner false.
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd >= 0)
        m_owner = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
}

NamedMutex::~NamedMutex()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace qxos
