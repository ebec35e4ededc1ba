/*
 * Relays team events and the all-teams query answer as signals of one function-local static
 * instance, passing every argument through unchanged.
 */
#include "IMtool/callback/team_callback.h"

namespace nim_varorudez {

TeamCallback *TeamCallback::GetInstance()
{
    static TeamCallback instance;
    return &instance;
}

void TeamCallback::OnTeamEventCallBack(const nim::TeamEvent &event)
{
    emit GetInstance()->signal_TeamEventCallBack(event);
}

void TeamCallback::OnQueryAllTeamInfoAsyncCallBack(int team_count, const std::list<nim::TeamInfo> &teams)
{
    emit GetInstance()->signal_QueryAllTeamInfoAsyncCallBack(team_count, teams);
}

} // namespace nim_varorudez
