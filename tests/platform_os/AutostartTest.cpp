/*
 * Tests the desktop autostart entry written by qxos::Autostart: where it goes under
 * XDG_CONFIG_HOME, its exact text, its removal, and how a program path with shell or desktop-entry
 * special characters is escaped into the Exec line. The fixture points XDG_CONFIG_HOME at a folder
 * inside the test's temporary folder and restores the previous state afterwards. decodeExec undoes
 * the escaping, so each test can compare the decoded argument with the path it passed in.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/os/Autostart.h"
#include "support/QxTestEnv.h"

namespace {

// A temporary XDG_CONFIG_HOME inside the test's folder.
class AutostartTest : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        // Both the value and whether it was set are kept, since an unset variable and an empty one
        // are restored differently in TearDown.
        m_old = qgetenv("XDG_CONFIG_HOME");
        m_had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toLocal8Bit());
    }
    void TearDown() override
    {
        if (m_had)
            qputenv("XDG_CONFIG_HOME", m_old);
        else
            qunsetenv("XDG_CONFIG_HOME");
        QxTempDirTest::TearDown();
    }
    // Where the entry named qxclient is expected under the fixture's config home.
    QString entry() const { return path(QStringLiteral("config/autostart/qxclient.desktop")); }
    static QString read(const QString &file)
    {
        QFile f(file);
        // A missing or unreadable file reads as an empty string.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QByteArray m_old;
    bool m_had = false;
};

// Reads an Exec value back the way a desktop session does: the string
// escapes first, then the quoting of the one argument, then '%%'.
QString decodeExec(const QString &value)
{
    QString s;
    // First pass, the string escapes: \n, \t and \r become control characters, any other escaped
    // character stands for itself, and a lone trailing backslash is kept as it is.
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value[++i];
            s += n == QLatin1Char('n') ? QChar('\n') : n == QLatin1Char('t') ? QChar('\t')
                 : n == QLatin1Char('r') ? QChar('\r') : n;
        } else {
            s += value[i];
        }
    }
    // The unescaped value must be exactly one double-quoted argument; anything else gives a marker
    // text that no real path equals.
    if (s.size() < 2 || !s.startsWith(QLatin1Char('"')) || !s.endsWith(QLatin1Char('"')))
        return QStringLiteral("<not one quoted argument>");
    QString arg;
    // Second pass, inside the quotes: a backslash takes the next character literally, an unescaped
    // quote ends the argument too early, and a percent sign consumes the character after it, so
    // "%%" becomes one '%'.
    for (int i = 1; i < s.size() - 1; ++i) {
        if (s[i] == QLatin1Char('\\')) {
            arg += s[++i];
        } else if (s[i] == QLatin1Char('"')) {
            return QStringLiteral("<quote ends early>");
        } else if (s[i] == QLatin1Char('%')) {
            ++i; // "%%"
            arg += QLatin1Char('%');
        } else {
            arg += s[i];
        }
    }
    return arg;
}

TEST_F(AutostartTest, WritesAQuotedEntryAndRemovesIt)
{
    const QString exe = QStringLiteral("/opt/my apps/qx client/qxclient");
    ASSERT_TRUE(qxos::Autostart::set(true, QStringLiteral("qxclient"), exe));
    EXPECT_EQ(qxos::Autostart::entryPath(QStringLiteral("qxclient")), entry());
    EXPECT_TRUE(qxos::Autostart::isSet(QStringLiteral("qxclient")));
    // The entry is exactly these four lines, and the path with spaces stays one quoted Exec
    // argument.
    EXPECT_EQ(read(entry()), QStringLiteral("[Desktop Entry]\nType=Application\nName=qxclient\n"
                                            "Exec=\"/opt/my apps/qx client/qxclient\"\n"));

    // Writing again replaces the entry; removing twice is fine.
    ASSERT_TRUE(qxos::Autostart::set(true, QStringLiteral("qxclient"), QStringLiteral("/usr/bin/qxclient")));
    EXPECT_TRUE(read(entry()).contains(QStringLiteral("\nExec=\"/usr/bin/qxclient\"\n")));
    EXPECT_TRUE(qxos::Autostart::set(false, QStringLiteral("qxclient"), QString()));
    EXPECT_FALSE(QFileInfo::exists(entry()));
    EXPECT_FALSE(qxos::Autostart::isSet(QStringLiteral("qxclient")));
    // Removing an entry that is already gone still reports success.
    EXPECT_TRUE(qxos::Autostart::set(false, QStringLiteral("qxclient"), QString()));
}

TEST_F(AutostartTest, ShellAndEntryCharactersStayOneProgramPath)
{
    // A quote, backtick, $( ), backslash, percent sign, newline and tab: each could change the
    // command, or split or add an Exec line, if written raw.
    const QString paths[] = {
        QStringLiteral("/tmp/a\"b/c`d$(id)/e\\f"),
        QStringLiteral("/tmp/100% sure/prog"),
        QStringLiteral("/tmp/line\nExec=/bin/evil/prog"),
        QStringLiteral("/tmp/tab\there/prog"),
    };
    for (const QString &exe : paths) {
        ASSERT_TRUE(qxos::Autostart::set(true, QStringLiteral("qxclient"), exe));
        const QStringList lines = read(entry()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Exactly four non-empty lines means a newline in the path was escaped, not written, so no
        // extra key appeared.
        ASSERT_EQ(lines.size(), 4) << exe.toStdString();
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Exec="))).size(), 1);
        const QString exec = lines.at(3);
        ASSERT_TRUE(exec.startsWith(QLatin1String("Exec=")));
        // mid(5) drops "Exec="; decoding must give back the exact path.
        EXPECT_EQ(decodeExec(exec.mid(5)), exe) << exec.toStdString();
    }
    // In the file a quoting backslash is itself written doubled.
    EXPECT_EQ(qxos::Autostart::execValue(QStringLiteral("/a$b")), QStringLiteral("\"/a\\\\$b\""));
    EXPECT_EQ(qxos::Autostart::execValue(QStringLiteral("/a\\b")), QStringLiteral("\"/a\\\\\\\\b\""));
}

TEST_F(AutostartTest, ConfigHomeAndNames)
{
    // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(qxos::Autostart::entryPath(QStringLiteral("qxclient")),
              QDir::homePath() + QStringLiteral("/.config/autostart/qxclient.desktop"));
    qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toLocal8Bit());

    // An empty name, dot, dot-dot and any name with a slash are refused for both writing and
    // removing, and nothing is created for them.
    for (const QString &name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../x"),
                                QStringLiteral("a/b")}) {
        EXPECT_FALSE(qxos::Autostart::set(true, name, QStringLiteral("/usr/bin/qxclient"))) << name.toStdString();
        EXPECT_FALSE(qxos::Autostart::set(false, name, QString()));
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("config/autostart"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("config/x.desktop"))));
    // A folder that cannot be made: the failure is reported.
    QFile blocker(path(QStringLiteral("config")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(qxos::Autostart::set(true, QStringLiteral("qxclient"), QStringLiteral("/usr/bin/qxclient")));
}

} // namespace
