#pragma once

// The IM team service: team events and the list of the user's teams.

namespace nim_varorudez {

class QXTeamManager {
public:
    static void InitTeam();
    static void UninitTeam();
    // The answer arrives at TeamCallback::OnQueryAllTeamInfoAsyncCallBack.
    static void QueryAllMyTeamsInfoAsync();
};

} // namespace nim_varorudez
