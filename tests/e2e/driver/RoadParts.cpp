/*
 * Builds the requests the peers send to the account service for a given account and class, and
 * checks that a peer's view shows the fake camera's picture. cameraColoursIn asks the fake camera
 * backend for the colours it draws at two points and polls the peer's view until both match.
 * shootMainWindow screenshots the main window's two tabs when screenshots are on, leaving it on
 * the class tab.
 */
#include "RoadParts.h"

#include "Road.h"

#include "support/E2EPeer.h"
#include "support/E2EShots.h"

#include "Form/MainForm.h"
#include "platform/camera/fake/FakeCameraBackend.h"

#include <QTabWidget>
#include <QTest>

AccessLessonRequest lessonAccess(const E2EAccount &who, int classId)
{
    AccessLessonRequest r;
    r.set_classid(classId);
    r.set_userid(who.userId);
    r.set_dbkey(1);
    return r;
}

EnterLessonV2Request lessonEntry(const E2EAccount &who, int classId, int handle)
{
    EnterLessonV2Request r;
    r.set_classid(classId);
    r.set_userid(who.userId);
    r.set_dbkey(1);
    // The handle status comes from the caller; the other fields match lessonAccess.
    r.set_handle_status(handle);
    return r;
}

StartLessonRequest lessonStart(const E2EAccount &teacher, int classId, int status)
{
    StartLessonRequest r;
    r.set_classid(classId);
    r.set_status(status);
    r.set_cdn_type(0);
    r.set_teacherid(teacher.userId);
    return r;
}

ClassStudentOnWheatRequest raiseHand(const E2EAccount &who, int classId, qint64 teacherId)
{
    ClassStudentOnWheatRequest r;
    r.set_classid(classId);
    r.set_userid(who.userId);
    r.set_teacherid(teacherId);
    r.set_nickname(who.nickname.toStdString());
    return r;
}

QString cameraColoursIn(E2EPeer &peer)
{
    // The backend writes blue, green, red, hence the reversed order into QColor; e.g. (0.75, 0.25)
    // asks for pixel (480, 120) of a 640 by 480 frame.
    auto expected = [](double fx, double fy) {
        unsigned char bgr[3];
        qxcamera::FakeCameraBackend::expectedPixel(640, 480, int(fx * 640), int(fy * 480), bgr);
        return QColor(bgr[2], bgr[1], bgr[0]);
    };
    const QColor top = expected(0.75, 0.25);
    const QColor bottom = expected(0.75, 0.75);
    // Both points have to match in the same poll, so a view showing only one half of the picture
    // does not pass.
    const bool shown = QTest::qWaitFor(
        [&] { return nearColour(peer.viewColour(0.75, 0.25), top) && nearColour(peer.viewColour(0.75, 0.75), bottom); },
        kEventDeadlineMs);
    if (shown)
        return QString();
    return QStringLiteral("%1's view shows %2 over %3, not the camera's %4 over %5")
        .arg(peer.account().account, colourText(peer.viewColour(0.75, 0.25)), colourText(peer.viewColour(0.75, 0.75)),
             colourText(top), colourText(bottom));
}

void shootMainWindow(MainForm *main)
{
    // Does nothing without screenshots on or a window, and skips a window lacking the tab widget.
    if (!e2eShotsOn() || !main)
        return;
    auto *tabs = main->findChild<QTabWidget *>(QStringLiteral("tabWidget_mainform"));
    if (!tabs)
        return;
    tabs->setCurrentIndex(0);
    e2eShot(QStringLiteral("main-classes"), main);
    tabs->setCurrentIndex(1);
    e2eShot(QStringLiteral("main-friends"), main);
    tabs->setCurrentIndex(0);
}
