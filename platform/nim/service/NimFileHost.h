#pragma once

// The IM service's file host: uploads are copied into a store folder under
// their MD5 (plus the suffix when it is a picture suffix) and served by a
// small HTTP server on 127.0.0.1, on its own thread, started at the first
// upload: GET http://127.0.0.1:<port>/nos/<md5><ext>. Any other path gets 404.
// Programs on other connections upload with PUT to the same name; the body
// must have that MD5 and at most kMaxUpload bytes.

#include <QString>

#include <memory>
#include <mutex>
#include <string>

class QTemporaryDir;

namespace nim {

class NimFileHost
{
public:
    NimFileHost();
    ~NimFileHost();

    // Where uploads are kept: the cache location unless a test chose a
    // temporary folder.
    QString storeDir() const;
    void useTemporaryStore();

    // Copies the file into the store and gives its URL and MD5; false when
    // the file cannot be read or the server cannot listen.
    bool store(const QString &path, std::string *url, std::string *md5);

    // A file a program put here: its URL when the store holds it.
    bool find(const std::string &md5, const std::string &ext, std::string *url);
    // Starts the server now (the local server does, to announce its port).
    quint16 start();
    static constexpr qint64 kMaxUpload = 16 * 1024 * 1024;

    // The server's port, 0 while it is not running.
    quint16 port() const;
    void stop();

    // The store name of an upload: lower-case md5 plus the suffix when it is
    // one of the picture suffixes, else the md5 alone.
    static QString storeName(const QString &md5, const QString &path);

private:
    class Server;
    bool storeBytes(const QString &name, const QByteArray &bytes);
    quint16 startLocked();
    mutable std::mutex m_mutex;
    QString m_dir;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    Server *m_server = nullptr;
};

} // namespace nim
