/*
 * Registers and clears the team-event handler and asks for all of the user's teams; each answer
 * goes to a fixed TeamCallback function.
 */
#include "IMtool/module/nim_client_team.h"

#include "IMtool/callback/team_callback.h"
#include "platform/nim/NimSysMsg.h"

namespace nim_varorudez {

void QXTeamManager::InitTeam()
{
    nim::Team::RegTeamEventCb(&TeamCallback::OnTeamEventCallBack);
}

void QXTeamManager::UninitTeam()
{
    nim::Team::RegTeamEventCb(nullptr);
}

void QXTeamManager::QueryAllMyTeamsInfoAsync()
{
    nim::Team::QueryAllMyTeamsInfoAsync(&TeamCallback::OnQueryAllTeamInfoAsyncCallBack);
}

} // namespace nim_varorudez
