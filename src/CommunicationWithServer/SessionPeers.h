#pragma once

// What the account session asks of its neighbours (the IM layer, the live
// kit wrapper) after a reply. The session calls these on its network thread;
// every implementation returns at once and may be called from any thread.
// The program installs peers that reach the IM layer and the kit; tests
// install a recording one.

#include <QString>

#include <memory>

// The fields of the signed-in user's own IM name card that the login reply
// fills. gender: 0 not given, 1 male, 2 female.
struct SelfNameCardFields {
    QString name;
    QString mail;
    QString mobile;
    QString signature;
    QString icon;
    int gender = 0;
};

class SessionPeers
{
public:
    virtual ~SessionPeers() = default;
    // Logs in to the IM service with the user's IM account and password.
    virtual void imLogin(const QString &account, const QString &password) = 0;
    // Enters the lesson's IM chat room.
    virtual void enterChatRoom(qint64 roomId) = 0;
    // Gives the live kit wrapper the user id (decimal text) and user name.
    virtual void setAvUser(const QString &idText, const QString &name) = 0;
    // Fills the profile fields of the user's own IM name card.
    virtual void setSelfNameCard(const SelfNameCardFields &fields) = 0;
};

// Peers that reach the IM layer directly (login, chat room, name card). The
// kit lives in a higher layer: setAvUser calls the function the program
// installs with setAvUserFunction, and does nothing without one.
class ImSessionPeers : public SessionPeers
{
public:
    using AvUserFunction = void (*)(const QString &idText, const QString &name);

    explicit ImSessionPeers(AvUserFunction avUser = nullptr) : m_avUser(avUser) {}

    void imLogin(const QString &account, const QString &password) override;
    void enterChatRoom(qint64 roomId) override;
    void setAvUser(const QString &idText, const QString &name) override;
    void setSelfNameCard(const SelfNameCardFields &fields) override;

private:
    AvUserFunction m_avUser;
};
