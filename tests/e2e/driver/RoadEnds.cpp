// Roads that end the lecturer's lesson from outside its own buttons. The
// program is the class's teacher; "student" and "student2" are peers.
//   quit     the main menu's "退出" while the lesson runs
//   sigterm  SIGTERM while the lesson runs
//   refused  the camera's stream to a stream server that refuses publishing
// quit and sigterm reach the IM service over TCP, as several programs do,
// and fail on any request it refuses; the others must see the lesson end.

#include "Road.h"
#include "RoadParts.h"

#include "CustomControls/BaseTipWidget.h"
#include "Form/ClassHallForm.h"
#include "Form/LoginForm.h"
#include "Form/MainForm.h"
#include "Form/MenuList.h"
#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/ChatRoomProtocol.h"
#include "platform/nim/fake/ChatRoomScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace proto = nim_varorudez::ChatRoomProtocol;
using nim_varorudez::RoomEvent;

namespace {

class RoadEnds : public Road
{
public:
    RoadEnds(const QString &variant, LoginForm *loginWindow)
        : Road(loginWindow)
        , m_variant(variant)
    {
    }

protected:
    void steps() override;

private:
    void quitStep();
    void refusedStep();
    std::string me() const { return world().account(QStringLiteral("teacher")).imAccount(); }
    QString m_variant;
};

// Visible message boxes showing exactly this text.
int boxesShowing(const QString &text)
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *b = qobject_cast<BaseTipWidget *>(w);
        auto *label = b && b->isVisible() ? b->findChild<QLabel *>(QStringLiteral("label_msg")) : nullptr;
        n += label && label->text() == text ? 1 : 0;
    }
    return n;
}

// Lines of the run's "log.txt" that hold the text.
int logLinesWith(const QString &text)
{
    QFile f(QStringLiteral("log.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromUtf8(f.readAll()).count(text);
}

void RoadEnds::steps()
{
    if (m_variant == QLatin1String("refused") && !world().streamServerProblem().isEmpty()) {
        std::printf("skip: %s\n", qPrintable(world().streamServerProblem()));
        return;
    }
    peerA = std::make_unique<E2EPeer>(world().account(QStringLiteral("student")));
    peerB = std::make_unique<E2EPeer>(world().account(QStringLiteral("student2")));

    step(QStringLiteral("1"), [&] {
        QString why;
        ROAD_CHECK(peerA->enterRoom(&why) && peerB->enterRoom(&why), why);
        why = signIn(QStringLiteral("teacher"));
        ROAD_CHECK(why.isEmpty(), why);
        // The lesson is opened as a user would, once the IM service knows him.
        ROAD_CHECK(
            until([] { return IMLoginInformation::instance()->status() == IMLoginInformation::kStatusLoggedIn; }),
            "the IM login does not end");
        why = openLesson();
        ROAD_CHECK(why.isEmpty(), why);
        ROAD_CHECK(until([&] {
                       const auto present = nim_chatroom::ChatRoomScript::present(world().roomId());
                       return std::find(present.begin(), present.end(), me()) != present.end();
                   }),
                   "the program does not enter the room");
        ROAD_CHECK(peerA->room().waitForNotification(301, me()),
                   "student did not get 301 for the program");
        return QString();
    });

    step(QStringLiteral("2"), [&] {
        QTest::mouseClick(child<QToolButton>(lesson(), "toolClassing"), Qt::LeftButton);
        ROAD_CHECK(peerA->heard(me(), proto::startLesson("2")) && peerB->heard(me(), proto::startLesson("2")),
                   "the peers did not get \"2\"");
        ROAD_CHECK(until([&] { return lesson()->lessonState() == ClassHallForm::LessonState::Running; }),
                   "the lesson window does not run");
        return QString();
    });

    if (m_variant == QLatin1String("refused"))
        refusedStep();
    else
        quitStep();
}

void RoadEnds::quitStep()
{
    step(m_variant, [&] {
        QPointer<MainForm> main = mainWindow();
        if (m_variant == QLatin1String("quit")) {
            QTest::mouseClick(child<QAbstractButton>(main, "pushButton_setting"), Qt::LeftButton);
            MenuList *menu = main->mainMenu();
            ROAD_CHECK(menu && menu->isVisible(), "the main menu does not open");
            QTest::mouseClick(child<QPushButton>(menu, "pushButton_exit"), Qt::LeftButton);
        } else {
            std::raise(SIGTERM);
        }
        ROAD_CHECK(until([&] { return main.isNull(); }), "the main window stays");
        // The others see the lesson end and the lecturer leave (a closing
        // program on a slow machine may take a while to get it all out).
        for (E2EPeer *p : {peerA.get(), peerB.get()}) {
            const QString who = p->account().account;
            ROAD_CHECK(p->heard(me(), proto::startLesson("3")), QStringLiteral("%1 did not get \"3\"").arg(who));
            auto left = [&](const RoomEvent &e) { return e.kind == RoomEvent::MembEnter && !e.on && e.userId == me(); };
            ROAD_CHECK(p->heardEvent(me(), left), QStringLiteral("%1 did not get the leave message").arg(who));
            ROAD_CHECK(p->room().waitForNotification(302, me()),
                       QStringLiteral("%1 got no 302").arg(who));
        }
        DevServer::Received r;
        ROAD_CHECK(sent("StartLessonRequest", &r) && static_cast<const StartLessonRequest &>(*r.message).status() == 0,
                   "no end request");
        // What the IM service refused comes late, on its own thread.
        QTest::qWait(500);
        const QStringList refused = world().imRefusals();
        ROAD_CHECK(refused.isEmpty(), QStringLiteral("the IM service refused: %1").arg(refused.join(QStringLiteral(" | "))));
        return QString();
    });
}

void RoadEnds::refusedStep()
{
    step(m_variant, [&] {
        const QString failed = QStringLiteral("publish failed");
        QTest::mouseClick(child<QToolButton>(lesson(), "toolButton_camera"), Qt::LeftButton);
        const QString box = QStringLiteral("推流失败！");
        ROAD_CHECK(until([&] { return boxesShowing(box) > 0; }),
                   QStringLiteral("no \"%1\" after %2 refused publishes").arg(box).arg(logLinesWith(failed)));
        // The kit's thread logs a refusal once the window has handled it: the
        // refusal that raised the box may reach the log only after the box
        // shows, every earlier one is there already.
        const int atBox = logLinesWith(failed);
        ROAD_CHECK(atBox <= 4, QStringLiteral("%1 refused publishes before the box").arg(atBox));
        QTest::qWait(3000);
        // The first publish and its three retries, and no more after the box.
        const int tries = logLinesWith(failed);
        ROAD_CHECK(tries >= 1 && tries <= 4, QStringLiteral("%1 refused publishes in all").arg(tries));
        ROAD_CHECK(tries - atBox <= 1, QStringLiteral("publishing goes on after the box: %1 refusals, %2 at the box")
                                           .arg(tries)
                                           .arg(atBox));
        ROAD_CHECK(boxesShowing(box) == 1, QStringLiteral("%1 boxes").arg(boxesShowing(box)));
        return QString();
    });
}

} // namespace

std::unique_ptr<Road> makeRoadEnds(const QString &variant, LoginForm *loginWindow)
{
    return std::make_unique<RoadEnds>(variant, loginWindow);
}

E2EWorld::Options roadWorld(const QString &road)
{
    E2EWorld::Options o;
    o.imOverTcp = road == QLatin1String("quit") || road == QLatin1String("sigterm");
    o.refusingStreamServer = road == QLatin1String("refused");
    o.noMicrophone = road == QLatin1String("nomic");
    return o;
}
