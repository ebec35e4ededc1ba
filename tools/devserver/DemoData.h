#pragma once

// The devserver's accounts, classes and public courses, read from JSON
// (demo.json is compiled in and used when no file is given).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class PublicClassInfo;

struct DemoNode {
    int id = 0;
    QString name;
    QString startTime;
    QString endTime;
};

struct DemoClass {
    int id = 0;
    QString className;
    QString courseName;
    QString briefing;
    QString icon;
    int freetype = 0;
    qint64 chatRoomId = 0;
    int status = 0;          // 0 not started, 1 running
    int online = 0;
    qint64 teacher = 0;
    int camera = 0;
    int screenShare = 0;
    int gag = 0;
    int rowOfWheat = 0;
    QString flowUrl;
    QList<DemoNode> nodes;
};

struct DemoClassRef {
    int classId = 0;
    int power = 0;           // 1: teaches it
};

struct DemoAccount {
    QString account;
    QString password;
    qint64 userid = 0;
    QString name;
    QString nickname;
    QString mail;
    QString mobile;
    QString qq;
    QString sex;
    QString icon;
    QString zodiac;
    QString dlUrl;
    QList<DemoClassRef> classes;
};

struct DemoData {
    QStringList refusedVersions;
    QList<DemoAccount> accounts;
    QMap<int, DemoClass> classes;
    std::vector<std::shared_ptr<PublicClassInfo>> publicCourses;

    const DemoAccount *findAccount(const QString &account) const;
    const DemoAccount *findUser(qint64 userid) const;

    // False with a message naming the fault ("accounts[1]: \"password\" is missing").
    static bool fromJson(const QByteArray &json, DemoData *out, QString *error);
    static bool load(const QString &path, DemoData *out, QString *error);
    // The compiled-in demo.json.
    static DemoData builtIn();
    static QByteArray builtInJson();
};

// What a login request carries as the password: the MD5 digest of the
// password's Latin-1 bytes in Base64 without its trailing "=".
QString passwordDigest(const QString &password);
