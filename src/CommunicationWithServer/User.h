/*
 * Declares a person's profile record. The constructor gives the id, the name and the icon. The
 * other fields are filled through setters, or written directly by the derived account session.
 * Getters hand out const references to the fields. The birthday setter is the only one that
 * filters its input; id, name and icon have no setter at all.
 */
#pragma once

#include "CommunicationWithServer/ClientProtocol.h"

#include <QString>

// The profile record of one person. The signed-in user's record is the
// account session itself, which derives from this class.
class User
{
public:
    User();
    User(qint64 id, QString name, QString icon);

    // Every getter returns a reference into this record, so it stays valid only while the record
    // lives; copy the value to keep it longer.
    const qint64 &id() const { return m_id; }
    const QString &name() const { return m_name; }
    const QString &nickname() const { return m_nickname; }
    const QString &icon() const { return m_icon; }
    const QString &mail() const { return m_mail; }
    const QString &mobile() const { return m_mobile; }
    const QString &zodiac() const { return m_zodiac; }
    const QString &birthday() const { return m_birthday; }
    const int &constellation() const { return m_constellation; }
    const QString &dl_url() const { return m_dl_url; }
    const FriendinfoList &friendList() const { return m_friendList; }
    const QString &sex() const { return m_sex; }
    const QString &qq() const { return m_qq; }
    const int &identity() const { return m_identity; }
    const int &mainFormX() const { return m_mainFormX; }
    const int &mainFormY() const { return m_mainFormY; }
    // Not virtual: called through a User reference to the account session, this reads the plain
    // field without the session's lock, unlike the session's own publicCoursePage.
    const int &publicCoursePage() const { return m_publicCoursePage; }
    const QString &idText() const { return m_idText; }

    void setNickname(QString nickname) { m_nickname = std::move(nickname); }
    void setMail(QString mail) { m_mail = std::move(mail); }
    void setMobile(QString mobile) { m_mobile = std::move(mobile); }
    void setZodiac(QString zodiac) { m_zodiac = std::move(zodiac); }
    // Keeps the old birthday for a null or empty text and for "--".
    void setBirthday(QString birthday);
    void setConstellation(int constellation) { m_constellation = constellation; }
    void setDl_url(QString url) { m_dl_url = std::move(url); }
    void setFriendList(FriendinfoList friends) { m_friendList = std::move(friends); }
    void setSex(QString sex) { m_sex = std::move(sex); }
    void setQq(QString qq) { m_qq = std::move(qq); }
    void setIdentity(int identity) { m_identity = identity; }
    void setMainFormX(int x) { m_mainFormX = x; }
    void setMainFormY(int y) { m_mainFormY = y; }
    // The same holds for this setter: through a User reference it writes without the session's
    // lock.
    void setPublicCoursePage(int page) { m_publicCoursePage = page; }
    void setIdText(QString idText) { m_idText = std::move(idText); }

protected:
    // The login and heartbeat replies write these directly.
    qint64 m_id = 0;
    QString m_name;
    QString m_nickname;
    QString m_icon;
    QString m_mail;
    QString m_mobile;
    QString m_zodiac;
    QString m_birthday;
    int m_constellation = 0;
    QString m_dl_url;
    FriendinfoList m_friendList;
    QString m_sex;
    QString m_qq;
    int m_identity = 0;
    int m_mainFormX = 0;
    int m_mainFormY = 0;
    int m_publicCoursePage = 0;
    QString m_idText;
};

// Lets the record be held in a QVariant; the account session's signals pass it by value.
Q_DECLARE_METATYPE(User)
