#pragma once

// Lesson window tests: recording services installed for each test, class
// records, widget lookup by object name, and the window's message boxes.

#include "CallLog.h"
#include "CommunicationWithServer/ClientProtocol.h"
#include "Form/ClassHallForm.h"
#include "RecordingLessonServices.h"
#include "support/QxTestEnv.h"

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <memory>

class BaseTipWidget;

const qint64 kRoom = 1000000001;
const int kClassId = 1002;
const qint64 kTeacher = 100001;
const qint64 kStudent = 200001;

class ClassHallTest : public QxTempDirTest
{
public:
    // The window's own message boxes that are shown, with their texts (also
    // for the tests on the real roads).
    static QList<BaseTipWidget *> shownBoxes();
    static QString boxText(BaseTipWidget *box);

protected:
    void SetUp() override;
    void TearDown() override;

    // A class record: role (power), lecturer (own id or the teacher),
    // status, camera switch, media address.
    ClientProtocol::ClassroomIdentify record(int power, bool ownLecturer, int status, bool cameraOn = false,
                                             bool withFlow = true) const;
    // Signs the services in as the teacher or a student.
    void signInAs(qint64 id);

    template <typename T>
    static T *child(QWidget &w, const char *name)
    {
        return w.findChild<T *>(QString::fromLatin1(name));
    }
    static bool shown(QWidget &w, const char *name);

    static void deleteBoxes();

    // As the chat room reports the user's entry.
    static void joinRoom(qint64 roomId, bool muted = false);

    CallLog log;
    RecordingLessonServices services{log};
};

// Runs the event loop until done() holds; false when the event deadline (or
// ms) passes first, as when a worker thread was left waiting on the GUI.
inline bool pumpUntil(const std::function<bool()> &done, int ms = kEventDeadlineMs)
{
    return eventually(done, ms);
}
