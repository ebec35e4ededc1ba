#pragma once

// One lesson member and the lesson's member table by user id: the server
// link fills them, the member list's thread in the base library reads them.

#include <QMap>
#include <QString>

namespace ClientProtocol {

// One lesson member.
struct LessonUserInfo {
    qint64 id = 0;
    QString nick;
    QString icon;
    int user_role = 0;       // 0 student, 1 assistant, 2 teacher
    bool is_banner = false;
};

} // namespace ClientProtocol

// By user id (INTUSERID).
typedef QMap<qint64, ClientProtocol::LessonUserInfo> LessonUserMap;
