/*
 * Tests NamePasswordInformation, which keeps recent login ids with their login times in a SQLite
 * file and their passwords in a SecretStore. The fixture builds it with an injected clock, so
 * login() fixes the time before writeSqliteData. Raw opens a second named connection to the same
 * file to seed older layouts, hold locks or inspect rows. Failures are checked through
 * MessageCapture, which expects one debug line per failed statement and none holding a password.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sys/stat.h>

#include "InformationHanding/NamePasswordInformation.h"
#include "MessageCapture.h"
#include "platform/secrets/fake/MemorySecretStore.h"
#include "support/QxTestEnv.h"

using qxsecrets::MemorySecretStore;
using qxsecrets::SecretStore;

namespace {

const QString kDb = QStringLiteral("loginData.db");

class LoginStoreTest : public QxTempDirTest
{
protected:
    std::unique_ptr<NamePasswordInformation> make(SecretStore *secrets)
    {
        // Passes the file name, the secret store (null is allowed) and a clock returning the
        // fixture's now, so each write records a time the test chose.
        return std::make_unique<NamePasswordInformation>(kDb, secrets, [this] { return now; });
    }
    std::unique_ptr<NamePasswordInformation> make() { return make(&secrets); }

    // Logs in at the given second of a fixed day.
    void login(NamePasswordInformation &s, const QString &id, int second, const QString &pw = QString())
    {
        // The time is a fixed base plus the given seconds, so within a case the login order is set
        // by that number and not by the wall clock.
        now = QDateTime(QDate(2024, 5, 1), QTime(8, 0)).addSecs(second);
        s.writeSqliteData(id, pw);
    }

    // A second connection straight to the file, as another program would see it.
    struct Raw {
        // Each Raw uses its own connection name, so it never clashes with the store's connection.
        // The destructor closes and removes the connection, which is why the seeding blocks
        // destroy their queries first.
        explicit Raw(const QString &name) : name(name)
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(kDb);
            db.open();
        }
        ~Raw()
        {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
        QSqlDatabase db() const { return QSqlDatabase::database(name, false); }
        QString name;
    };

    // Returns only the permission bits, for example 0600 for owner read and write, or -1 when the
    // file cannot be stat'ed.
    static int fileMode(const QString &file)
    {
        struct stat st {};
        if (::stat(QFile::encodeName(file).constData(), &st) != 0)
            return -1;
        return int(st.st_mode & 0777);
    }

    // Concatenates the database, journal and wal files that exist, so a byte search also covers
    // leftovers beside the main file.
    static QByteArray fileBytes()
    {
        QByteArray all;
        for (const QString &f : {kDb, kDb + QStringLiteral("-journal"), kDb + QStringLiteral("-wal")}) {
            QFile file(f);
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }

    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(8, 0));
    MemorySecretStore secrets;
};

} // namespace

// Keeps the three newest accounts. With a and b tied at second 1, d evicts exactly one row. With
// the clock set back, a is still dropped and d sorts last by its stored time, giving c, b, d.
TEST_F(LoginStoreTest, EvictionKeepsThreeNewestFirst)
{
    struct Login {
        QString id;
        int second;
    };
    struct Case {
        const char *name;
        QVector<Login> logins;
        QStringList expected; // newest first
    };
    const QVector<Case> cases = {
        {"fourth account evicts the oldest", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}, {"d", "c", "b"}},
        {"stored account moves to the front", {{"a", 1}, {"b", 2}, {"c", 3}, {"a", 4}}, {"a", "c", "b"}},
        {"same second: exactly one row goes", {{"a", 1}, {"b", 1}, {"c", 2}, {"d", 3}}, {"d", "c", "b"}},
        {"clock set back", {{"a", 5}, {"b", 6}, {"c", 7}, {"d", 1}}, {"c", "b", "d"}},
        {"five accounts", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}}, {"e", "d", "c"}},
    };
    for (const Case &k : cases) {
        // Each case starts with no file and a fresh secret store.
        QFile::remove(kDb);
        MemorySecretStore store;
        auto s = make(&store);
        for (const Login &l : k.logins)
            login(*s, l.id, l.second, QStringLiteral("pw-") + l.id);
        s->readSqliteDate();
        EXPECT_EQ(s->loginIdList, k.expected) << k.name;
        EXPECT_EQ(s->lastLoginId, k.expected.first()) << k.name;
        EXPECT_EQ(s->lastLoginPassword, QStringLiteral("pw-") + k.expected.first()) << k.name;
        // The evicted accounts' secrets went with them.
        QStringList kept = store.contents().keys();
        // Sorting both lists checks that the store holds secrets for exactly the kept accounts, in
        // any order.
        std::sort(kept.begin(), kept.end());
        QStringList expected = k.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected) << k.name;
    }
}

TEST_F(LoginStoreTest, AwkwardIdsAreStoredVerbatim)
{
    auto s = make();
    // Ids with quotes, SQL text, spaces, non-ASCII and LIKE wildcards must each round-trip
    // exactly, passwords included.
    const QStringList ids = {QStringLiteral("o'neil"), QStringLiteral("'; drop table loginData; --"),
                             QStringLiteral("  with  blanks "), QStringLiteral("张三"), QStringLiteral("x\"y%_")};
    int second = 0;
    for (const QString &id : ids) {
        login(*s, id, ++second, QStringLiteral("pw of ") + id);
        s->readSqliteDate();
        EXPECT_EQ(s->lastLoginId, id);
        EXPECT_EQ(s->loginIdList.first(), id);
        EXPECT_EQ(s->getPassWd(id), QStringLiteral("pw of ") + id);
    }
    s->readSqliteDate();
    // After five logins only the last three remain, newest first.
    EXPECT_EQ(s->loginIdList, (QStringList{ids[4], ids[3], ids[2]}));
    // Each delete returns true, including for ids already evicted. The table still exists after
    // every row is gone.
    for (const QString &id : ids)
        EXPECT_TRUE(s->deleteData(id));
    s->readSqliteDate();
    EXPECT_TRUE(s->loginIdList.isEmpty());
    Raw raw(QStringLiteral("check"));
    EXPECT_TRUE(raw.db().tables().contains(QStringLiteral("loginData")));
}

TEST_F(LoginStoreTest, EmptyDatabaseAndMissingIds)
{
    auto s = make();
    // A read of an empty database clears all three stale fields instead of keeping them.
    s->lastLoginId = QStringLiteral("stale");
    s->lastLoginPassword = QStringLiteral("stale");
    s->loginIdList = QStringList{QStringLiteral("stale")};
    s->readSqliteDate();
    EXPECT_TRUE(s->lastLoginId.isEmpty());
    EXPECT_TRUE(s->lastLoginPassword.isEmpty());
    EXPECT_TRUE(s->loginIdList.isEmpty());

    // A missing id gives an empty but non-null string, and deleting an unknown id succeeds and
    // leaves a in place.
    const QString missing = s->getPassWd(QStringLiteral("nobody"));
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_FALSE(missing.isNull());

    login(*s, QStringLiteral("a"), 1);
    EXPECT_TRUE(s->deleteData(QStringLiteral("nobody")));
    s->readSqliteDate();
    EXPECT_EQ(s->loginIdList, QStringList{QStringLiteral("a")});
}

// A file whose table lacks the password column (written by another tool):
// the newest-login statement fails, the account list is still filled.
TEST_F(LoginStoreTest, AFailedNewestLoginQueryStillListsTheAccounts)
{
    {
        // Seeds a table without the password column inside a scope, so this connection is closed
        // before the store opens the file.
        Raw other(QStringLiteral("foreign"));
        QSqlQuery q(other.db());
        ASSERT_TRUE(q.exec(QStringLiteral("create table loginData (id varchar(100) primary key, loginData varchar(100))")));
        ASSERT_TRUE(q.exec(QStringLiteral("insert into loginData values ('a', '2024-05-01 08:00:01'), "
                                          "('b', '2024-05-01 08:00:03'), ('c', '2024-05-01 08:00:02')")));
    }
    auto s = make();
    MessageCapture log;
    s->lastLoginId = QStringLiteral("stale");
    s->readSqliteDate();
    // The list follows the stored times newest first: b at 03, c at 02, a at 01. The single failed
    // statement logs one line naming the password column.
    EXPECT_EQ(s->loginIdList, (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
    EXPECT_TRUE(s->lastLoginId.isEmpty());
    EXPECT_TRUE(s->lastLoginPassword.isEmpty());
    const QStringList lines = log.take(QtDebugMsg);
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines.first().contains(QLatin1String("password"))) << lines.first().toStdString();
}

TEST_F(LoginStoreTest, PasswordsLiveInTheSecretStoreOnly)
{
    auto s = make();
    login(*s, QStringLiteral("alice"), 1, QStringLiteral("Alice-Secret-1"));
    login(*s, QStringLiteral("bob"), 2, QStringLiteral("Bob-Secret-2"));
    EXPECT_EQ(s->getPassWd(QStringLiteral("alice")), QStringLiteral("Alice-Secret-1"));

    // Remember-password off: the password goes, from the store as well.
    login(*s, QStringLiteral("alice"), 3, QString());
    // Logging in with an empty password removes the saved one from the store as well. getPassWd
    // then gives an empty, non-null string.
    const QString pw = s->getPassWd(QStringLiteral("alice"));
    EXPECT_TRUE(pw.isEmpty());
    EXPECT_FALSE(pw.isNull());
    EXPECT_FALSE(secrets.contains(QStringLiteral("alice")));
    s->readSqliteDate();
    EXPECT_EQ(s->lastLoginId, QStringLiteral("alice"));
    EXPECT_TRUE(s->lastLoginPassword.isEmpty());

    EXPECT_TRUE(s->deleteData(QStringLiteral("bob")));
    EXPECT_FALSE(secrets.contains(QStringLiteral("bob")));

    // Neither password appears anywhere in the file bytes. The file mode is 0600 and no row keeps
    // a non-empty password column.
    const QByteArray bytes = fileBytes();
    EXPECT_FALSE(bytes.contains("Alice-Secret-1"));
    EXPECT_FALSE(bytes.contains("Bob-Secret-2"));
    EXPECT_EQ(fileMode(kDb), 0600);
    Raw raw(QStringLiteral("check"));
    QSqlQuery q(raw.db());
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from loginData where password <> ''")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
}

TEST_F(LoginStoreTest, NoSecretStoreRemembersNothing)
{
    // With the store unavailable or null, no password is kept, yet both ids are still listed.
    secrets.setAvailable(false);
    auto s = make();
    login(*s, QStringLiteral("alice"), 1, QStringLiteral("Alice-Secret-1"));
    EXPECT_EQ(s->getPassWd(QStringLiteral("alice")), QString(QLatin1String("")));
    auto none = make(nullptr);
    login(*none, QStringLiteral("bob"), 2, QStringLiteral("Bob-Secret-2"));
    EXPECT_EQ(none->getPassWd(QStringLiteral("bob")), QString(QLatin1String("")));
    none->readSqliteDate();
    EXPECT_EQ(none->loginIdList, (QStringList{QStringLiteral("bob"), QStringLiteral("alice")}));
    EXPECT_FALSE(fileBytes().contains("Secret"));
}

TEST_F(LoginStoreTest, ExistingFileIsMadeOwnerOnly)
{
    {
        QFile f(kDb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ::chmod(QFile::encodeName(kDb).constData(), 0644);
    // A pre-existing 0644 file is set to 0600 when the store is constructed, and it stays usable.
    auto s = make();
    EXPECT_EQ(fileMode(kDb), 0600);
    login(*s, QStringLiteral("a"), 1);
    s->readSqliteDate();
    EXPECT_EQ(s->loginIdList, QStringList{QStringLiteral("a")});
}

TEST_F(LoginStoreTest, OldClearTextPasswordsAreMovedOrDropped)
{
    // Seeds clear-text passwords. With the store available, alice's and carol's move into it and
    // bob's empty one is not stored; without it, they are dropped. Either way the file and the log
    // end up free of them and the file becomes 0600.
    for (bool available : {true, false}) {
        QFile::remove(kDb);
        {
            Raw raw(QStringLiteral("old"));
            QSqlQuery q(raw.db());
            ASSERT_TRUE(q.exec(QStringLiteral(
                "create table loginData (id varchar(100) primary key, password varchar(100), loginData vachar(100))")));
            ASSERT_TRUE(q.exec(QStringLiteral(
                "insert into loginData values('alice','Old-Clear-Pass-1','2024-01-01 10:00:00'),"
                "('bob','','2024-01-02 10:00:00'),('carol','Old-Clear-Pass-3','2024-01-03 10:00:00')")));
        }
        ::chmod(QFile::encodeName(kDb).constData(), 0644);
        MemorySecretStore store;
        store.setAvailable(available);
        MessageCapture log;
        auto s = make(&store);
        s->readSqliteDate();
        EXPECT_EQ(s->loginIdList, (QStringList{"carol", "bob", "alice"}));
        if (available) {
            EXPECT_EQ(store.contents().value(QStringLiteral("alice")), QStringLiteral("Old-Clear-Pass-1"));
            EXPECT_EQ(s->lastLoginPassword, QStringLiteral("Old-Clear-Pass-3"));
            EXPECT_FALSE(store.contains(QStringLiteral("bob")));
        } else {
            EXPECT_TRUE(s->lastLoginPassword.isEmpty());
            EXPECT_TRUE(store.contents().isEmpty());
        }
        EXPECT_FALSE(fileBytes().contains("Old-Clear-Pass")) << available;
        EXPECT_EQ(fileMode(kDb), 0600);
        for (const QString &line : log.takeAll())
            EXPECT_FALSE(line.contains(QLatin1String("Old-Clear-Pass"))) << line.toStdString();
    }
}

TEST_F(LoginStoreTest, CorruptFileFailsQuietlyOneLinePerFailedStatement)
{
    {
        // 512 repeats of plain text make a file SQLite cannot open as a database. Creating the
        // store already logs one line, for the create statement.
        QFile f(kDb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 512; ++i)
            f.write("this is not a database ");
    }
    MessageCapture log;
    auto s = make();
    EXPECT_EQ(log.take(QtDebugMsg).size(), 1); // the create statement
    struct Op {
        const char *name;
        std::function<void()> run;
        int lines; // one per failed statement
    };
    // Expected line counts: write 1, read 2 because it runs two statements, getPassWd 1 and delete
    // 1. The failed write stores no secret.
    const QVector<Op> ops = {
        {"write", [&] { login(*s, QStringLiteral("a"), 1, QStringLiteral("Corrupt-Pw")); }, 1},
        {"read", [&] {
             s->readSqliteDate();
             EXPECT_TRUE(s->loginIdList.isEmpty() && s->lastLoginId.isEmpty());
         }, 2},
        {"getPassWd", [&] { EXPECT_TRUE(s->getPassWd(QStringLiteral("a")).isEmpty()); }, 1},
        {"delete", [&] { EXPECT_FALSE(s->deleteData(QStringLiteral("a"))); }, 1},
    };
    for (const Op &op : ops) {
        op.run();
        const QStringList lines = log.take(QtDebugMsg);
        EXPECT_EQ(lines.size(), op.lines) << op.name << ": " << lines.join(QLatin1Char('|')).toStdString();
        for (const QString &l : lines)
            EXPECT_FALSE(l.contains(QLatin1String("Corrupt-Pw")));
    }
    EXPECT_TRUE(secrets.contents().isEmpty());
}

TEST_F(LoginStoreTest, LockedFileFailsQuietlyOneLinePerFailedStatement)
{
    auto s = make();
    login(*s, QStringLiteral("a"), 1, QStringLiteral("Locked-Pw"));
    // The second connection holds an exclusive transaction, so each of the store's statements
    // fails while it lasts.
    Raw other(QStringLiteral("locker"));
    QSqlQuery lock(other.db());
    ASSERT_TRUE(lock.exec(QStringLiteral("begin exclusive"))) << lock.lastError().text().toStdString();

    MessageCapture log;
    struct Op {
        const char *name;
        std::function<void()> run;
        int lines; // one per failed statement
    };
    const QVector<Op> ops = {
        {"write", [&] { login(*s, QStringLiteral("b"), 2, QStringLiteral("Locked-Pw-2")); }, 1},
        {"read", [&] {
             s->readSqliteDate();
             EXPECT_TRUE(s->loginIdList.isEmpty() && s->lastLoginId.isEmpty());
         }, 2},
        {"getPassWd", [&] { EXPECT_TRUE(s->getPassWd(QStringLiteral("a")).isEmpty()); }, 1},
        {"delete", [&] { EXPECT_FALSE(s->deleteData(QStringLiteral("a"))); }, 1},
    };
    for (const Op &op : ops) {
        op.run();
        const QStringList lines = log.take(QtDebugMsg);
        EXPECT_EQ(lines.size(), op.lines) << op.name << ": " << lines.join(QLatin1Char('|')).toStdString();
        for (const QString &l : lines)
            EXPECT_FALSE(l.contains(QLatin1String("Locked-Pw")));
    }
    EXPECT_FALSE(secrets.contains(QStringLiteral("b")));
    // Rolling back and finishing the query releases the lock, after which a's row reads back
    // again.
    ASSERT_TRUE(lock.exec(QStringLiteral("rollback")));
    lock.finish();
    s->readSqliteDate();
    EXPECT_EQ(s->loginIdList, QStringList{QStringLiteral("a")});
    EXPECT_TRUE(secrets.contains(QStringLiteral("a"))); // the failed delete kept it
}

TEST_F(LoginStoreTest, FirstOpenLogsCreateAndLeavesDefaultConnectionFree)
{
    MessageCapture log;
    auto s = make();
    // The first open logs the create line and a write logs the replace line. The store leaves Qt's
    // default connection name unused.
    EXPECT_EQ(log.take(QtDebugMsg), QStringList{QStringLiteral("creat ok ")});
    login(*s, QStringLiteral("a"), 1);
    EXPECT_EQ(log.take(QtDebugMsg), QStringList{QStringLiteral("replace Ok")});
    EXPECT_FALSE(QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
    // A second store on the same file logs one line because the table already exists.
    auto second = make(); // the table exists now: the create fails and says why
    EXPECT_EQ(log.take(QtDebugMsg).size(), 1);
}

// The process-wide store over "loginData.db" of the working directory, with
// the installed secret store. Only this test touches it.
TEST_F(LoginStoreTest, InstanceUsesTheWorkingDirectoryAndTheProcessSecretStore)
{
    // Installs the fixture's store as the process store. instance() must return the same object on
    // each call, create a 0600 file in the working directory and save passwords through that
    // store. The store is uninstalled at the end.
    SecretStore::setInstance(&secrets);
    NamePasswordInformation *s = NamePasswordInformation::instance();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s, NamePasswordInformation::instance());
    EXPECT_EQ(fileMode(path(kDb)), 0600);
    s->writeSqliteData(QStringLiteral("alice"), QStringLiteral("pw"));
    EXPECT_EQ(secrets.contents().value(QStringLiteral("alice")), QStringLiteral("pw"));
    SecretStore::setInstance(nullptr);
}
