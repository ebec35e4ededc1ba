#pragma once

#include <string>

#include <QMetaType>
#include <QObject>

// Carries the live kit's channel-login, publish and stream-address reports
// from the kit's threads to the lesson window. Receivers connect with a
// blocking cross-thread connection, so the kit's thread waits until their
// slot has run. The texts are the kit's 8-bit texts as they came.
class CZegoSDKCallBackSignal : public QObject
{
    Q_OBJECT
public:
    explicit CZegoSDKCallBackSignal(QObject *parent = nullptr);

    // The process-wide relay, created on the first call and never deleted.
    static CZegoSDKCallBackSignal *GetInstance();

signals:
    void signal_ZegoLoginChannelStatus(std::string channel, bool succeeded);
    void signal_ZegoStartPublishStatus(std::string channel, std::string streamId, bool succeeded);
    void signal_ZegoStopPublishStatus(std::string channel, std::string streamId);
    void signal_TeacherSendStreamUrl(std::string rtmp, std::string flv, std::string hls);
    void signal_StudentSendStreamUrl(std::string rtmp, std::string flv, std::string hls);
};

Q_DECLARE_METATYPE(std::string)
