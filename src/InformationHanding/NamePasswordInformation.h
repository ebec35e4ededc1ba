#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QSqlDatabase;
namespace qxsecrets {
class SecretStore;
}

// The accounts that logged in on this machine, at most three, in
// "loginData.db" in the working directory. The database keeps the account
// and the time of its last login; a remembered password goes to the secret
// store and its column always holds "". GUI thread only; every operation
// opens the database, runs and closes it again.
class NamePasswordInformation : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // The one instance over "loginData.db", created on first use with the
    // process's secret store. Lives until the process ends.
    static NamePasswordInformation *instance();

    // A store over another file with its own secret store (may be null: then
    // nothing is remembered) and clock (null: the local time). Opens the
    // database and creates its table, like instance().
    NamePasswordInformation(const QString &filePath, qxsecrets::SecretStore *secrets, Clock clock = {},
                            QObject *parent = nullptr);
    ~NamePasswordInformation() override;

    bool connectAndOpenSql();
    // Records a successful login; an empty password forgets the account's one.
    void writeSqliteData(const QString &id, const QString &password);
    // Refreshes lastLoginId, lastLoginPassword and loginIdList.
    void readSqliteDate();
    // The remembered password of an account: "" when there is none, a null
    // text when the database cannot be opened.
    QString getPassWd(const QString &id);
    // Forgets an account; true also when it was not stored.
    bool deleteData(const QString &id);

    QString lastLoginId;
    QString lastLoginPassword;
    QStringList loginIdList; // newest login first

private:
    bool open();
    void close();
    QSqlDatabase database() const;
    void prepareFile();
    void moveClearPasswords(bool reportFailure);
    bool tableExists();
    QString secretOf(const QString &id);

    QString m_filePath;
    QString m_connection;
    qxsecrets::SecretStore *m_secrets;
    Clock m_clock;
};
