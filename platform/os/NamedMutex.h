#pragma once

#include <QString>

namespace qxos {

// A process-wide named lock: an exclusive flock() on a file in the user's
// runtime folder. The file is named by a hash of the name, so no outside
// text ever becomes part of a path. The lock is held while the object lives
// and ends with the process at the latest.
class NamedMutex
{
public:
    explicit NamedMutex(const QString &name);
    ~NamedMutex();
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

    // True when this object holds the lock (no other holder at creation).
    bool isOwner() const { return m_owner; }
    QString lockFilePath() const { return m_path; }

    // The lock file used for a name: "<runtime folder>/qx-<sha-256 of the name>.lock".
    static QString lockFilePathFor(const QString &name);

private:
    QString m_path;
    int m_fd = -1;
    bool m_owner = false;
};

} // namespace qxos
