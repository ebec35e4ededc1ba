#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

class QDebug;

// The service values of this installation, read from "internet.ini" in the
// working directory, which the client never writes. Every default lives
// here. Values are never logged: a bad one is replaced by its default with a
// warning that names only the key, and a debug print hides the secrets.
struct ServiceConfig {
    quint16 port = 80;                 // "port": account service port
    QString host;                      // "host": account service host name
    QString fallbackAddress;           // "fallbackAddress": IPv4 used when resolution fails
    QString imAppKey;                  // "imAppKey": IM application key, 32 hex digits
    QString imPassword;                // "imPassword": IM password of every account
    QString imDataKey;                 // "imDataKey": IM data folder and local database key
    quint32 kitAppId = 1;              // "kitAppId": live kit application id
    QByteArray kitSignKey;             // "kitSignKey": live kit signing key, 32 bytes
    QUrl webHost;                      // "webHost": web site base URL (https), may be empty
    QString streamUrl;                 // "streamUrl": live stream server, rtmp://host[:port]/app;
                                       // empty: the in-process live kit
    QString imHost = QStringLiteral("127.0.0.1"); // "imHost": the shared IM service's host
    quint16 imPort = 0;                // "imPort": its port; 0: the in-process IM service
    QStringList serviceAccounts;       // "serviceAccounts": the service's own IM accounts,
                                       // comma-separated; only they raise notification popups

    // The values of "internet.ini" read now, defaults for what is missing.
    static ServiceConfig load();
    // The same from another file.
    static ServiceConfig load(const QString &filePath);
    // Only the defaults.
    static ServiceConfig defaults();

    static QString fileName(); // "internet.ini"

    // The warning about secrets that other users can read is given once per
    // run (the file is read at every connect); this makes the next load
    // give it again.
    static void rearmReadableWarning();

    // A page of the web site, e.g. "/mall/initAccount"; an empty URL when no
    // web host is configured.
    QUrl webPage(const QString &path) const;
};

QDebug operator<<(QDebug debug, const ServiceConfig &config);
