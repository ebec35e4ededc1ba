#pragma once

// The team service's callbacks and their relay object (receivers connect
// blocking queued; records unregistered).

#include "platform/nim/NimSysMsgDef.h"

#include <QObject>

#include <list>

namespace nim_varorudez {

class TeamCallback : public QObject {
    Q_OBJECT

public:
    static TeamCallback *GetInstance();

    static void OnTeamEventCallBack(const nim::TeamEvent &event);
    static void OnQueryAllTeamInfoAsyncCallBack(int team_count, const std::list<nim::TeamInfo> &teams);

signals:
    void signal_TeamEventCallBack(nim::TeamEvent event);
    void signal_QueryAllTeamInfoAsyncCallBack(int team_count, const std::list<nim::TeamInfo> &teams);

private:
    TeamCallback() = default;
};

} // namespace nim_varorudez
