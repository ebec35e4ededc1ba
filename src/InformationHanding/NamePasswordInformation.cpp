#include "InformationHanding/NamePasswordInformation.h"

#include <QAtomicInt>
#include <QDebug>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/secrets/SecretStore.h"

namespace {

const char *const kTimeFormat = "yyyy-MM-dd hh:mm:ss";
// A locked file fails after this wait instead of holding the GUI thread.
const char *const kConnectOptions = "QSQLITE_BUSY_TIMEOUT=1000";

QAtomicInt g_connectionSerial;

// A macro, not a function: every line names the code that wrote it.
#define logError(error) qDebug().noquote() << (error).text()

QString emptyText()
{
    return QString(QLatin1String(""));
}

} // namespace

NamePasswordInformation *NamePasswordInformation::instance()
{
    static NamePasswordInformation *s_instance = nullptr;
    if (!s_instance)
        s_instance = new NamePasswordInformation(QStringLiteral("loginData.db"), qxsecrets::SecretStore::instance());
    return s_instance;
}

NamePasswordInformation::NamePasswordInformation(const QString &filePath, qxsecrets::SecretStore *secrets, Clock clock,
                                                 QObject *parent)
    : QObject(parent)
    , m_filePath(filePath)
    , m_connection(QStringLiteral("qx_loginData_%1").arg(g_connectionSerial.fetchAndAddRelaxed(1)))
    , m_secrets(secrets)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    // A connection of our own: nothing else shares this database and the
    // default connection stays free. QSQLITE has no users: no name, no password.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_filePath);
    db.setConnectOptions(QString::fromLatin1(kConnectOptions));
    connectAndOpenSql();
}

NamePasswordInformation::~NamePasswordInformation()
{
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase NamePasswordInformation::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

void NamePasswordInformation::prepareFile()
{
    // Only the owner may read the file, from its first byte on: create it
    // with that mode before the driver does, and tighten an older one.
    const QByteArray path = QFile::encodeName(m_filePath);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

bool NamePasswordInformation::open()
{
    prepareFile();
    QSqlDatabase db = database();
    if (!db.open()) {
        logError(db.lastError());
        return false;
    }
    // Blanked or deleted rows leave no old bytes behind in the file.
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA secure_delete = ON"));
    return true;
}

void NamePasswordInformation::close()
{
    QSqlDatabase db = database();
    db.close();
}

bool NamePasswordInformation::tableExists()
{
    return database().tables().contains(QStringLiteral("loginData"));
}

QString NamePasswordInformation::secretOf(const QString &id)
{
    if (!m_secrets)
        return emptyText();
    const QString secret = m_secrets->read(id);
    return secret.isNull() ? emptyText() : secret;
}

bool NamePasswordInformation::connectAndOpenSql()
{
    if (!open())
        return false;
    bool created = false;
    {
        QSqlQuery q(database());
        created = q.exec(QStringLiteral(
            "create table loginData (id varchar(100) primary key, password varchar(100), loginData vachar(100))"));
        if (created)
            qDebug() << "creat ok ";
        else
            logError(q.lastError()); // also on every start after the first: the table exists
    }
    // When the create failed for another reason, the next statement fails for
    // the same one, which has been logged already.
    moveClearPasswords(created || tableExists());
    return true;
}

// Older files kept remembered passwords in clear. Move each to the secret
// store (or drop it when there is none) and blank the column.
void NamePasswordInformation::moveClearPasswords(bool reportFailure)
{
    QVector<QPair<QString, QString>> found;
    QSqlDatabase db = database();
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("select id, password from loginData where password <> ''"))) {
            if (reportFailure)
                logError(q.lastError());
            return;
        }
        while (q.next())
            found.append({q.value(0).toString(), q.value(1).toString()});
    }
    if (found.isEmpty())
        return;
    const bool keep = m_secrets && m_secrets->available();
    for (const auto &row : found) {
        if (keep)
            m_secrets->write(row.first, row.second);
    }
    QSqlQuery blank(db);
    if (!blank.exec(QStringLiteral("update loginData set password = '' where password <> ''")))
        logError(blank.lastError());
}

void NamePasswordInformation::writeSqliteData(const QString &id, const QString &password)
{
    if (!open())
        return;
    QSqlDatabase db = database();
    QString evicted;
    bool ok = true;
    {
        // QSqlQuery::size() is -1 for QSQLITE: count the rows instead.
        QSqlQuery count(db);
        ok = count.exec(QStringLiteral("select count(*) from loginData")) && count.next();
        if (!ok)
            logError(count.lastError());
        if (ok && count.value(0).toInt() > 2) {
            QSqlQuery find(db);
            find.prepare(QStringLiteral("select loginData from loginData where id = ?"));
            find.addBindValue(id);
            ok = find.exec();
            if (!ok) {
                logError(find.lastError());
            } else if (!find.next()) {
                // Exactly one row goes: the oldest login, ties broken by id.
                QSqlQuery oldest(db);
                ok = oldest.exec(QStringLiteral(
                    "select id from loginData order by loginData asc, id asc limit 1"));
                if (!ok) {
                    logError(oldest.lastError());
                } else {
                    if (oldest.next())
                        evicted = oldest.value(0).toString();
                    QSqlQuery remove(db);
                    ok = remove.exec(QStringLiteral("delete from loginData where id = (select id from loginData "
                                                    "order by loginData asc, id asc limit 1)"));
                    if (!ok)
                        logError(remove.lastError());
                }
            }
        }
    }
    if (!ok) {
        close();
        return;
    }
    if (!evicted.isNull() && m_secrets)
        m_secrets->remove(evicted);

    bool replaced = false;
    {
        QSqlQuery replace(db);
        replace.prepare(QStringLiteral("replace into loginData values(?,?,?)"));
        replace.addBindValue(id);
        replace.addBindValue(emptyText()); // the secret never goes into this file
        replace.addBindValue(m_clock().toString(QString::fromLatin1(kTimeFormat)));
        replaced = replace.exec();
        if (replaced)
            qDebug() << "replace Ok";
        else
            logError(replace.lastError());
    }
    close();
    if (replaced && m_secrets) {
        if (password.isEmpty())
            m_secrets->remove(id);
        else
            m_secrets->write(id, password);
    }
}

void NamePasswordInformation::readSqliteDate()
{
    if (!open())
        return;
    lastLoginId.clear();
    lastLoginPassword.clear();
    loginIdList.clear();
    QSqlDatabase db = database();
    {
        QSqlQuery last(db);
        // A failure here still lists the accounts below.
        if (last.exec(QStringLiteral(
                "select id,password from loginData where loginData = (select max(loginData) from loginData) "))) {
            while (last.next())
                lastLoginId = last.value(0).toString(); // the row returned last wins
        } else {
            logError(last.lastError());
        }
    }
    {
        QSqlQuery all(db);
        if (all.exec(QStringLiteral("select id from loginData order by loginData desc"))) {
            while (all.next())
                loginIdList.append(all.value(0).toString());
        } else {
            logError(all.lastError());
        }
    }
    close();
    if (!lastLoginId.isEmpty())
        lastLoginPassword = secretOf(lastLoginId);
}

QString NamePasswordInformation::getPassWd(const QString &id)
{
    if (!open())
        return QString();
    bool found = false;
    {
        QSqlQuery q(database());
        q.prepare(QStringLiteral("select password from loginData where id = ?"));
        q.addBindValue(id);
        if (!q.exec()) {
            logError(q.lastError());
            q.finish();
            close();
            return emptyText();
        }
        found = q.next();
    }
    close();
    return found ? secretOf(id) : emptyText();
}

bool NamePasswordInformation::deleteData(const QString &id)
{
    if (!open())
        return false;
    bool ok = false;
    {
        QSqlQuery q(database());
        q.prepare(QStringLiteral("delete from loginData where id = ?"));
        q.addBindValue(id);
        ok = q.exec();
        if (!ok)
            logError(q.lastError());
    }
    close();
    if (ok && m_secrets)
        m_secrets->remove(id);
    return ok;
}
