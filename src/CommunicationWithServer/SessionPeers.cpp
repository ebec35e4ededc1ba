/*
 * Passes each session request on to the IM layer's managers, or to the installed user function,
 * converting every QString to wire UTF-8 with toWireUtf8 on the way out.
 */
#include "CommunicationWithServer/SessionPeers.h"

#include "CommunicationWithServer/WireText.h"
#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/nim_client_chatroom.h"
#include "IMtool/module/nim_client_info.h"

void ImSessionPeers::imLogin(const QString &account, const QString &password)
{
    nim_varorudez::QXLoginManager::DoLogin(toWireUtf8(account), toWireUtf8(password));
}

void ImSessionPeers::enterChatRoom(qint64 roomId)
{
    nim_varorudez::QXChatRoomManager::Enter(roomId);
}

void ImSessionPeers::setAvUser(const QString &idText, const QString &name)
{
    // With no function installed the call does nothing, so a missing kit never stops the session.
    if (m_avUser)
        m_avUser(idText, name);
}

void ImSessionPeers::setSelfNameCard(const SelfNameCardFields &fields)
{
    // The callback sets only these six fields, and gender passes through as the plain int.
    ChangeMyUserNameCard([&](nim::UserNameCard &card) {
        card.setName(toWireUtf8(fields.name));
        card.setEmail(toWireUtf8(fields.mail));
        card.setMobile(toWireUtf8(fields.mobile));
        card.setSign(toWireUtf8(fields.signature));
        card.setIcon(toWireUtf8(fields.icon));
        card.setGender(fields.gender);
    });
}
