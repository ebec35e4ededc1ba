/*
 * Builds the client's service settings from an INI file. defaults() supplies every value, and
 * load() overrides each key only when it is present and valid; an invalid value is logged by key
 * name and the default stays. Values are trimmed before they are checked. After reading, load()
 * warns if the file holds any secret key and its group or others can read it. That warning appears
 * once per process until rearmReadableWarning. webPage joins a path onto webHost, and the QDebug
 * operator prints the settings with the secret fields hidden.
 */
#include "InformationHanding/ServiceConfig.h"

#include <QDebug>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>

#include <atomic>

namespace {

// Shared by every load call; exchange makes check-and-set one atomic step, so concurrent loads
// print at most one warning.
std::atomic<bool> g_readableWarned{false};

// Stand-in values: a real installation puts its own in "internet.ini".
const char *const kDefaultHost = "localhost";
const char *const kDefaultFallback = "127.0.0.1";
const char *const kDefaultImAppKey = "00000000000000000000000000000000";
const char *const kDefaultImPassword = "000000";
const char *const kDefaultImDataKey = "qxclientim";
const char *const kDefaultKitSignKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// The keys whose mere presence in the file, valid or not, triggers the permission warning.
const char *const kSecretKeys[] = {"imAppKey", "imPassword", "imDataKey", "kitSignKey"};

// A macro, not a function: every line names the code that wrote it.
#define warnBad(file, key)                                                                                       \
    qWarning().noquote() << QStringLiteral("%1: the value of \"%2\" is not valid, the default is used")          \
                                .arg((file), QLatin1String(key))

bool isDottedIPv4(const QString &text)
{
    // The pattern admits only four dotted groups of 1 to 3 digits; QHostAddress then rejects
    // out-of-range groups such as 256.1.1.1.
    static const QRegularExpression re(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    if (!re.match(text).hasMatch())
        return false;
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol;
}

bool matches(const QString &text, const char *pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern)).match(text).hasMatch();
}

} // namespace

QString ServiceConfig::fileName()
{
    return QStringLiteral("internet.ini");
}

ServiceConfig ServiceConfig::defaults()
{
    ServiceConfig c;
    c.port = 80;
    c.host = QString::fromLatin1(kDefaultHost);
    c.fallbackAddress = QString::fromLatin1(kDefaultFallback);
    c.imAppKey = QString::fromLatin1(kDefaultImAppKey);
    c.imPassword = QString::fromLatin1(kDefaultImPassword);
    c.imDataKey = QString::fromLatin1(kDefaultImDataKey);
    c.kitAppId = 1;
    c.kitSignKey = QByteArray::fromHex(kDefaultKitSignKey);
    c.webHost = QUrl();
    c.streamUrl.clear();
    c.imHost = QStringLiteral("127.0.0.1");
    c.imPort = 0;
    return c;
}

ServiceConfig ServiceConfig::load()
{
    return load(fileName());
}

ServiceConfig ServiceConfig::load(const QString &filePath)
{
    ServiceConfig c = defaults();
    const QFileInfo info(filePath);
    // A missing file yields the defaults with no log line and no permission check.
    if (!info.exists())
        return c;
    const QString name = info.fileName();
    QSettings s(filePath, QSettings::IniFormat);

    // False only for an absent key. A present but empty value returns true with an empty text,
    // which the checks below then accept or reject.
    auto text = [&s](const char *key, QString *out) {
        if (!s.contains(QLatin1String(key)))
            return false;
        *out = s.value(QLatin1String(key)).toString().trimmed();
        return true;
    };

    QString v;
    if (text("port", &v)) {
        bool ok = false;
        // E.g. "8080" is taken, while "0", "70000" or "80x" keep the default 80 and are logged.
        const uint port = v.toUInt(&ok);
        if (ok && port > 0 && port <= 65535)
            c.port = quint16(port);
        else
            warnBad(name, "port");
    }
    if (text("host", &v)) {
        if (!v.isEmpty())
            c.host = v;
        else
            warnBad(name, "host");
    }
    if (text("fallbackAddress", &v)) {
        if (isDottedIPv4(v))
            c.fallbackAddress = v;
        else
            warnBad(name, "fallbackAddress");
    }
    if (text("imAppKey", &v)) {
        if (matches(v, "^[0-9A-Fa-f]{32}$"))
            c.imAppKey = v;
        else
            warnBad(name, "imAppKey");
    }
    if (text("imPassword", &v)) {
        if (!v.isEmpty())
            c.imPassword = v;
        else
            warnBad(name, "imPassword");
    }
    if (text("imDataKey", &v)) {
        // It becomes a folder name: a strict character set only.
        if (matches(v, "^[A-Za-z0-9_-]{10}$"))
            c.imDataKey = v;
        else
            warnBad(name, "imDataKey");
    }
    if (text("kitAppId", &v)) {
        bool ok = false;
        const qulonglong id = v.toULongLong(&ok);
        // Any value that fits in 32 bits, 0 included, is accepted.
        if (ok && id <= 0xffffffffULL)
            c.kitAppId = quint32(id);
        else
            warnBad(name, "kitAppId");
    }
    if (text("kitSignKey", &v)) {
        if (matches(v, "^[0-9A-Fa-f]{64}$"))
            c.kitSignKey = QByteArray::fromHex(v.toLatin1());
        else
            warnBad(name, "kitSignKey");
    }
    if (text("webHost", &v)) {
        const QUrl url(v, QUrl::StrictMode);
        // Only an https URL with a host and no query or fragment; a path is allowed and kept, and
        // webPage later extends it.
        if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
            && url.query().isEmpty() && url.fragment().isEmpty())
            c.webHost = url;
        else
            warnBad(name, "webHost");
    }

    if (text("streamUrl", &v)) {
        // It becomes the base of every stream address: host, port and one
        // application name only.
        static const QRegularExpression re(
            QStringLiteral("^rtmp://[A-Za-z0-9][A-Za-z0-9.-]{0,252}(:(\\d{1,5}))?/[A-Za-z0-9_-]{1,64}/?$"));
        const QRegularExpressionMatch m = re.match(v);
        const uint port = m.captured(2).isEmpty() ? 1935 : m.captured(2).toUInt();
        if (m.hasMatch() && port >= 1 && port <= 65535) {
            c.streamUrl = v;
            // At most one trailing slash is allowed by the pattern, and it is dropped, so the
            // stored base never ends in '/'.
            if (c.streamUrl.endsWith(QLatin1Char('/')))
                c.streamUrl.chop(1);
        } else {
            warnBad(name, "streamUrl");
        }
    }

    if (text("imHost", &v)) {
        if (matches(v, "^[A-Za-z0-9][A-Za-z0-9.-]{0,252}$"))
            c.imHost = v;
        else
            warnBad(name, "imHost");
    }
    if (text("imPort", &v)) {
        bool ok = false;
        const uint port = v.toUInt(&ok);
        // Unlike port, 0 is accepted here.
        if (ok && port <= 65535)
            c.imPort = quint16(port);
        else
            warnBad(name, "imPort");
    }
    if (s.contains(QStringLiteral("serviceAccounts"))) {
        // A comma-separated value reads as a list; one account as a text.
        QStringList accounts;
        const QVariant value = s.value(QStringLiteral("serviceAccounts"));
        // QSettings gives a StringList for an unquoted comma-separated value; a single value comes
        // as a text and is split anyway. Parts are trimmed and empty ones dropped, so "a, ,b"
        // gives [a, b].
        const QStringList parts = value.type() == QVariant::StringList ? value.toStringList()
                                                                       : value.toString().split(QLatin1Char(','));
        for (const QString &part : parts) {
            const QString account = part.trimmed();
            if (!account.isEmpty())
                accounts << account;
        }
        // A present key replaces the default even when every part is empty, leaving an empty list.
        c.serviceAccounts = accounts;
    }

    // Secrets in a file that other users can read.
    bool holdsSecret = false;
    for (const char *key : kSecretKeys)
        holdsSecret = holdsSecret || s.contains(QLatin1String(key));
    // Only group- or world-readable files are reported, and only the first time across all loads.
    if (holdsSecret && (info.permission(QFileDevice::ReadOther) || info.permission(QFileDevice::ReadGroup))
        && !g_readableWarned.exchange(true))
        qWarning().noquote() << QStringLiteral("%1 holds secret keys and other users can read it; limit it to its owner (chmod 600)")
                                    .arg(name);
    return c;
}

void ServiceConfig::rearmReadableWarning()
{
    g_readableWarned.store(false);
}

QUrl ServiceConfig::webPage(const QString &path) const
{
    // An unset webHost gives an empty URL rather than a relative one.
    if (webHost.isEmpty())
        return QUrl();
    QUrl url = webHost;
    QString base = url.path();
    // All trailing slashes of the base go and exactly one slash joins the path, so base /app/ with
    // path page or /page gives /app/page.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path));
    return url;
}

QDebug operator<<(QDebug debug, const ServiceConfig &c)
{
    // Restores the stream's space and quote settings on return, after nospace and noquote below.
    QDebugStateSaver saver(debug);
    // The four secret fields print as <hidden>; everything else, the IM host and port included,
    // prints in clear.
    const QLatin1String hidden("<hidden>");
    debug.nospace().noquote() << "ServiceConfig(port=" << c.port << ", host=" << c.host
                              << ", fallbackAddress=" << c.fallbackAddress << ", imHost=" << c.imHost << ", imPort=" << c.imPort << ", imAppKey=" << hidden
                              << ", imPassword=" << hidden << ", imDataKey=" << hidden
                              << ", kitAppId=" << c.kitAppId << ", kitSignKey=" << hidden
                              << ", webHost=" << c.webHost.toString() << ", streamUrl=" << c.streamUrl
                              << ", serviceAccounts=" << c.serviceAccounts.join(QLatin1Char(',')) << ')';
    return debug;
}
