#pragma once

#include <QObject>

class QWidget;

// Kinds of lesson user that choose the media role.
enum ge_Users {
    USERS_STUDENT = 0,
    USERS_ASSISTANT = 1,
    USERS_TEACHER = 2,
};

// The lesson window's media facade: one implementation per role in the
// lesson, one current at a time. The base does nothing.
class ClassMediaServer : public QObject
{
    Q_OBJECT
public:
    explicit ClassMediaServer(QObject *parent = nullptr);
    ~ClassMediaServer() override;

    // The current role; a do-nothing base one until InitMediaServer.
    static ClassMediaServer *Instance();

    // Cleans the current role up and makes the role of that user kind
    // current (0 and 1 student, 2 teacher). Any other kind gives false and
    // leaves the cleaned-up role current.
    bool InitMediaServer(int kind);

    virtual bool DeleteMediaServer();
    virtual bool ScreenShareStart(unsigned int mode, QWidget *widget);
    virtual bool ScreenShareStop();
    virtual void setParam(int value);
    virtual void setParam2(int value);
    virtual bool CameraStart(QWidget *widget);
    virtual bool CameraStop();
    virtual void setId(int classId);
    virtual void setParams(int a, int b);

protected:
    static void makeCurrent(ClassMediaServer *server);
};
