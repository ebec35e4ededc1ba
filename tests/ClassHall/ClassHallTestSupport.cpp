/*
 * Shared fixture for the lesson window tests. SetUp runs the temp-dir base first and then installs
 * the fixture's recording services as the LessonServices instance; TearDown deletes leftover
 * message boxes and uninstalls the services before the base teardown. record builds a class record
 * from whatever id the services hold, so signInAs has to come before record when a test changes
 * the user. Widgets are found by object name, and message boxes are found among the top-level
 * widgets.
 */
#include "ClassHallTestSupport.h"

#include "CustomControls/BaseTipWidget.h"
#include "IMtool/callback/chatroom_callback.h"

#include <QApplication>
#include <QLabel>

void ClassHallTest::SetUp()
{
    QxTempDirTest::SetUp();
    // Cleared at the start of each test, so no icon set by an earlier test carries over.
    services.icon.clear();
    LessonServices::setInstance(&services);
}

void ClassHallTest::TearDown()
{
    // Message boxes are top-level and can outlive the window that raised them; deleting them here
    // keeps them from showing up in the next test's shownBoxes.
    deleteBoxes();
    LessonServices::setInstance(nullptr);
    QxTempDirTest::TearDown();
}

ClientProtocol::ClassroomIdentify ClassHallTest::record(int power, bool ownLecturer, int status, bool cameraOn,
                                                        bool withFlow) const
{
    ClientProtocol::ClassroomIdentify c;
    c.userid = services.id;
    c.ClassID = kClassId;
    c.CourseName = QStringLiteral("数学");
    c.ClassName = QStringLiteral("一");
    c.ChatRoomId = kRoom;
    c.ClassStatus = status;
    // For another lecturer the id is kTeacher + 7, which is 100008 for 100001; it matches neither
    // the teacher nor the student constant.
    c.TeacherId = ownLecturer ? QString::number(services.id) : QString::number(kTeacher + 7);
    c.power = power;
    c.flowUrl = withFlow ? QStringLiteral("rtmp://127.0.0.1/live/1002") : QString();
    c.functionSwitch.camera = cameraOn ? 1 : 0;
    c.functionSwitch.rowOfWheat = 1;
    return c;
}

void ClassHallTest::signInAs(qint64 id)
{
    services.id = id;
}

bool ClassHallTest::shown(QWidget &w, const char *name)
{
    // isVisibleTo judges visibility relative to the window, so this works even while the window
    // itself is hidden; a child that is not found counts as not shown.
    QWidget *c = child<QWidget>(w, name);
    return c && c->isVisibleTo(&w);
}

QList<BaseTipWidget *> ClassHallTest::shownBoxes()
{
    QList<BaseTipWidget *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<BaseTipWidget *>(w))
            if (box->isVisible())
                out << box;
    return out;
}

QString ClassHallTest::boxText(BaseTipWidget *box)
{
    auto *label = box->findChild<QLabel *>(QStringLiteral("label_msg"));
    // An empty text when the box has no label_msg.
    return label ? label->text() : QString();
}

void ClassHallTest::deleteBoxes()
{
    // Deletes immediately, not later, so the boxes are gone before TearDown goes on;
    // topLevelWidgets returns a list by value, so deleting while looping is fine.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<BaseTipWidget *>(w))
            delete w;
}

void ClassHallTest::joinRoom(qint64 roomId, bool muted)
{
    nim_chatroom::ChatRoomInfo info;
    info.id = roomId;
    nim_chatroom::ChatRoomMemberInfo me;
    me.room_id = roomId;
    me.is_muted = muted;
    // Code 200 with room info and a member record that both carry roomId, emitted from the
    // callback singleton as a successful entry would be; muted sets the member's own mute flag.
    emit nim_varorudez::ChatRoomCallback::GetInstance()->signal_ChatRoomInfoCallBack(200, info, me);
}
