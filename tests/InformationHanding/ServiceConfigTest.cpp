/*
 * Checks that ServiceConfig::load reads internet.ini key by key and falls back to
 * ServiceConfig::defaults() when the file is missing or a value is rejected. Each case rewrites
 * the file through writeIni, loads it, and inspects both the result and the messages held by
 * MessageCapture. Good input must log nothing, and each bad value must log exactly one warning.
 * The readable-secrets warning comes once per run, so tests call rearmReadableWarning before each
 * load that should warn.
 */
#include <gtest/gtest.h>

#include <QDebug>
#include <QFile>

#include <functional>

#include "InformationHanding/ServiceConfig.h"
#include "MessageCapture.h"
#include "support/QxTestEnv.h"

namespace {

class ServiceConfigTest : public QxTempDirTest
{
protected:
    void writeIni(const QByteArray &text, QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner)
    {
        QFile f(path(QStringLiteral("internet.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The padding written next brings the file to 2048 plus the write count in bytes: the
        // text, "#", 2048+n-len-2 x's and a newline. The first call gives 2049 bytes and the
        // second 2050. Text longer than 2046 bytes would make that count negative.
        f.write(text);
        // QSettings keeps a file's contents while its size and time stay the
        // same; a growing comment makes each rewrite visible to it.
        // Every file gets a size of its own.
        f.write("#" + QByteArray(2048 + ++m_writes - text.size() - 2, 'x') + "\n");
        f.close();
        // The mode is set after close, so it only affects later readers such as load; the secrets
        // test uses it to open the file to group and others.
        f.setPermissions(mode);
    }

private:
    // Counts the writes within one test, so no two consecutive files share a size.
    int m_writes = 0;
};

// 64 hex digits, which QByteArray::fromHex turns into 32 bytes; with two more digits it is
// rejected.
const QByteArray kSignHex = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

// Compares twelve fields with a fresh defaults() value; serviceAccounts is not among them, so a
// field left out here goes unchecked by the bad-value test.
bool sameAsDefaults(const ServiceConfig &c)
{
    const ServiceConfig d = ServiceConfig::defaults();
    return c.port == d.port && c.host == d.host && c.fallbackAddress == d.fallbackAddress && c.imAppKey == d.imAppKey
        && c.imPassword == d.imPassword && c.imDataKey == d.imDataKey && c.kitAppId == d.kitAppId
        && c.kitSignKey == d.kitSignKey && c.webHost == d.webHost && c.streamUrl == d.streamUrl
        && c.imHost == d.imHost && c.imPort == d.imPort;
}

} // namespace

TEST_F(ServiceConfigTest, NoFileGivesTheDefaults)
{
    MessageCapture log;
    const ServiceConfig c = ServiceConfig::load();
    EXPECT_TRUE(sameAsDefaults(c));
    EXPECT_EQ(c.port, 80);
    EXPECT_EQ(c.host, QStringLiteral("localhost"));
    EXPECT_EQ(c.fallbackAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(c.imAppKey.size(), 32);
    EXPECT_EQ(c.imDataKey.size(), 10);
    EXPECT_FALSE(c.imPassword.isEmpty());
    EXPECT_EQ(c.kitAppId, 1u);
    EXPECT_EQ(c.kitSignKey.size(), 32);
    EXPECT_TRUE(c.webHost.isEmpty());
    EXPECT_TRUE(c.streamUrl.isEmpty());
    // With webHost empty, webPage gives an empty URL.
    EXPECT_TRUE(c.webPage(QStringLiteral("/mall/initAccount")).isEmpty());
    EXPECT_TRUE(log.takeAll().isEmpty());
    EXPECT_FALSE(QFile::exists(QStringLiteral("internet.ini")));
}

TEST_F(ServiceConfigTest, EachKeyOverridesItsDefault)
{
    struct Case {
        QByteArray line;
        std::function<bool(const ServiceConfig &)> check;
    };
    // Each case writes one line, or two joined by a newline, and its check looks only at the keys
    // it sets. 65535 and 4294967295 are the highest accepted port and kitAppId, and a trailing
    // slash on streamUrl is dropped.
    const QVector<Case> cases = {
        {"port=9000", [](const ServiceConfig &c) { return c.port == 9000; }},
        {"port=65535", [](const ServiceConfig &c) { return c.port == 65535; }},
        {"host=account.example.org", [](const ServiceConfig &c) { return c.host == QLatin1String("account.example.org"); }},
        {"fallbackAddress=192.0.2.10", [](const ServiceConfig &c) { return c.fallbackAddress == QLatin1String("192.0.2.10"); }},
        {"imAppKey=0123456789abcdef0123456789ABCDEF", [](const ServiceConfig &c) { return c.imAppKey == QLatin1String("0123456789abcdef0123456789ABCDEF"); }},
        {"imPassword=pw-for-im", [](const ServiceConfig &c) { return c.imPassword == QLatin1String("pw-for-im"); }},
        {"imDataKey=Ab_9-xYz01", [](const ServiceConfig &c) { return c.imDataKey == QLatin1String("Ab_9-xYz01"); }},
        {"kitAppId=4294967295", [](const ServiceConfig &c) { return c.kitAppId == 4294967295u; }},
        {"kitSignKey=" + kSignHex, [](const ServiceConfig &c) { return c.kitSignKey == QByteArray::fromHex(kSignHex); }},
        {"webHost=https://www.example.org", [](const ServiceConfig &c) {
             return c.webPage(QStringLiteral("/mall/front/onLogin")) == QUrl(QStringLiteral("https://www.example.org/mall/front/onLogin"));
         }},
        {"webHost=https://www.example.org/base/", [](const ServiceConfig &c) {
             // A base path ending in a slash is kept, and the page's leading slash does not double
             // it: "/base/" plus "/download" gives "/base/download".
             return c.webPage(QStringLiteral("/download")) == QUrl(QStringLiteral("https://www.example.org/base/download"));
         }},
        {"streamUrl=rtmp://127.0.0.1:1935/live", [](const ServiceConfig &c) { return c.streamUrl == QLatin1String("rtmp://127.0.0.1:1935/live"); }},
        {"streamUrl=rtmp://stream.example.org/live/", [](const ServiceConfig &c) { return c.streamUrl == QLatin1String("rtmp://stream.example.org/live"); }},
        {"imPort=47651\nimHost=im.example.org", [](const ServiceConfig &c) { return c.imPort == 47651 && c.imHost == QLatin1String("im.example.org"); }},
        {"serviceAccounts=service", [](const ServiceConfig &c) { return c.serviceAccounts == QStringList{QStringLiteral("service")}; }},
        {"serviceAccounts=\"a, b,,c \"", [](const ServiceConfig &c) {
             // Quoted, the value is one string, split on commas and trimmed, and the empty entry
             // between ",," is dropped, which gives a, b, c.
             return c.serviceAccounts == (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
         }},
        {"serviceAccounts=a,b", [](const ServiceConfig &c) {
             // Unquoted, the INI reader splits on the comma itself, and the result must match the
             // quoted form.
             return c.serviceAccounts == (QStringList{QStringLiteral("a"), QStringLiteral("b")});
         }},
    };
    for (const Case &k : cases) {
        MessageCapture log;
        // The newline ends the key line before writeIni's padding comment starts.
        writeIni(k.line + "\n");
        const ServiceConfig c = ServiceConfig::load();
        EXPECT_TRUE(k.check(c)) << k.line.constData();
        EXPECT_TRUE(log.takeAll().isEmpty()) << k.line.constData();
    }
}

TEST_F(ServiceConfigTest, BadValueGivesDefaultAndOneWarningNamingTheKeyOnly)
{
    // Each pair breaks one rule: a port outside 1 to 65535, a fallbackAddress that is not a
    // four-part dotted address with parts up to 255, an imAppKey that is not 32 hex digits, an
    // imDataKey that is not 10 characters or contains "." or "/", a kitSignKey that is not 64 hex
    // digits, a webHost that is not https with a host, or a streamUrl that is not rtmp or has a
    // bad port, "..", a user, a query or no path.
    const QVector<QPair<QByteArray, QByteArray>> bad = {
        {"port", "0"}, {"port", "65536"}, {"port", "-1"}, {"port", "eighty"}, {"port", ""},
        {"host", ""},
        {"fallbackAddress", "10.0.0"}, {"fallbackAddress", "256.1.1.1"}, {"fallbackAddress", "::1"},
        {"fallbackAddress", "secret.host"},
        {"imAppKey", "0123456789abcdef"}, {"imAppKey", "zz23456789abcdef0123456789abcdef"},
        {"imPassword", ""},
        {"imDataKey", "short"}, {"imDataKey", "../../etc1"}, {"imDataKey", "abcdefghijk"},
        {"kitAppId", "-3"}, {"kitAppId", "4294967296"}, {"kitAppId", "one"},
        {"kitSignKey", "00ff"}, {"kitSignKey", QByteArray(64, 'g')}, {"kitSignKey", kSignHex + "00"},
        {"webHost", "http://www.example.org"}, {"webHost", "javascript:alert(1)"}, {"webHost", "https://"},
        {"webHost", "www.example.org"},
        {"streamUrl", "http://127.0.0.1/live"}, {"streamUrl", "rtmp://127.0.0.1:99999/live"},
        {"streamUrl", "rtmp://127.0.0.1/live/../admin"}, {"streamUrl", "rtmp://u@host/live"},
        {"streamUrl", "rtmp://host/live?x=1"}, {"streamUrl", "rtmp://host"},
        {"imPort", "65536"}, {"imPort", "-1"}, {"imPort", "port"}, {"imHost", "host/../x"}, {"imHost", "a b"},
    };
    for (const auto &b : bad) {
        writeIni(b.first + "=" + b.second + "\n");
        MessageCapture log;
        const ServiceConfig c = ServiceConfig::load();
        const std::string ctx = (b.first + "=" + b.second).toStdString();
        // A single rejected value leaves every field at its default, not just the field for that
        // key.
        EXPECT_TRUE(sameAsDefaults(c)) << ctx;
        const QStringList warnings = log.take(QtWarningMsg);
        ASSERT_EQ(warnings.size(), 1) << ctx;
        // The key must appear in double quotes. Values longer than two bytes must not appear at
        // all, while "0", "-1" and empty values are checked only for the key.
        EXPECT_TRUE(warnings.first().contains(QString::fromLatin1("\"" + b.first + "\""))) << ctx;
        if (b.second.size() > 2) {
            EXPECT_FALSE(warnings.first().contains(QString::fromLatin1(b.second))) << ctx;
        }
        EXPECT_TRUE(log.takeAll().isEmpty()) << ctx;
    }
}

// The second case holds two secrets and still gives one warning; the last case is readable but has
// no secret key, so it gives none.
TEST_F(ServiceConfigTest, SecretsReadableByOthersGiveOneWarning)
{
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    struct Case {
        QByteArray text;
        QFile::Permissions mode;
        int warnings;
    };
    const QVector<Case> cases = {
        {"imPassword=hunter22\n", owner, 0},
        {"imPassword=hunter22\nkitSignKey=" + kSignHex + "\n", owner | QFile::ReadOther | QFile::ReadGroup, 1},
        {"imAppKey=0123456789abcdef0123456789abcdef\n", owner | QFile::ReadGroup, 1},
        {"port=9000\nhost=example.org\n", owner | QFile::ReadOther, 0}, // nothing secret in it
    };
    for (const Case &k : cases) {
        writeIni(k.text, k.mode);
        // Without re-arming, the once-per-run warning from an earlier case would silence this one.
        ServiceConfig::rearmReadableWarning();
        MessageCapture log;
        ServiceConfig::load();
        const QStringList w = log.take(QtWarningMsg);
        ASSERT_EQ(w.size(), k.warnings) << k.text.constData();
        if (k.warnings) {
            EXPECT_TRUE(w.first().contains(QLatin1String("internet.ini")));
            EXPECT_FALSE(w.first().contains(QLatin1String("hunter22")));
        }
    }
    // The file is read again at every connect: the warning stays one per run.
    writeIni("imPassword=hunter22\n", owner | QFile::ReadOther);
    ServiceConfig::rearmReadableWarning();
    MessageCapture log;
    for (int i = 0; i < 3; ++i)
        ServiceConfig::load();
    EXPECT_EQ(log.take(QtWarningMsg).size(), 1);
}

TEST_F(ServiceConfigTest, DebugPrintHidesTheSecrets)
{
    writeIni("imAppKey=0123456789abcdef0123456789abcdef\nimPassword=hunter22\nimDataKey=Ab_9-xYz01\nkitSignKey=" + kSignHex
             + "\nkitAppId=77\nhost=example.org\n");
    const ServiceConfig c = ServiceConfig::load();
    QString out;
    QDebug(&out) << c;
    EXPECT_TRUE(out.contains(QLatin1String("example.org")));
    EXPECT_TRUE(out.contains(QLatin1String("77")));
    // The match ignores case, so a secret printed in upper-case hex still fails; "ffeeddcc"
    // catches even a partial print of kitSignKey.
    for (const char *secret : {"0123456789abcdef", "hunter22", "Ab_9-xYz01", "ffeeddcc"})
        EXPECT_FALSE(out.contains(QLatin1String(secret), Qt::CaseInsensitive)) << secret;
    EXPECT_FALSE(out.contains(QString::fromLatin1(c.kitSignKey.toHex())));
}
