/*
 * RecordEmitter's signals and RecordSink's slots take the same record types by value, so a test
 * can join them with queued connections and check what arrives. Each slot stores its arguments and
 * increments count, so count tells how many queued calls were delivered.
 */
#pragma once

#include "CommunicationWithServer/ClientProtocol.h"
#include "CommunicationWithServer/User.h"

#include <QObject>

// Carries records through real queued signal connections.
class RecordEmitter : public QObject
{
    Q_OBJECT
signals:
    void joined(ClientProtocol::ClassroomIdentify classroom);
    void failed(ClientProtocol::ERRORCODE code);
    void speaker(User user, bool on);
    void members(LessonUserMap members);
};

class RecordSink : public QObject
{
    Q_OBJECT
public slots:
    void takeJoined(ClientProtocol::ClassroomIdentify classroom) { joined = classroom; ++count; }
    void takeFailed(ClientProtocol::ERRORCODE code) { failed = code; ++count; }
    void takeSpeaker(User user, bool on) { speaker = user; speakerOn = on; ++count; }
    void takeMembers(LessonUserMap map) { members = map; ++count; }

public:
    ClientProtocol::ClassroomIdentify joined;
    ClientProtocol::ERRORCODE failed = ClientProtocol::MsgError;
    User speaker;
    bool speakerOn = false;
    LessonUserMap members;
    int count = 0;
};
