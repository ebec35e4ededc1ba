/*
 * Drives the demo-world and role roads of the end-to-end client as a user would, through the
 * login, main and lesson windows. The pictures the local server serves are recognised by their
 * colour: shareOfServedColour measures the share of a grabbed picture's opaque pixels near the
 * key's colour, and showsServedPicture polls that until it reaches 0.2. DemoRoad runs either the
 * fixed demo sequence or the role sequence, chosen by its name. The steps depend on their order:
 * each one needs the signed-in main window, and openClass keeps one lesson window at a time.
 */
#include "RoadDemo.h"

#include "Road.h"

#include "support/DemoWorld.h"
#include "support/E2EShots.h"

#include "DemoHeads.h"

#include "CustomControls/MemberListItemModel.h"
#include "CustomControls/MsgHint.h"
#include "CustomControls/RecPicToRound.h"
#include "Form/ClassHallForm.h"
#include "Form/ClassItem.h"
#include "Form/FriendsItem.h"
#include "Form/LoginForm.h"
#include "Form/MainForm.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

namespace {

// The share of a picture's visible pixels that have the colour of the
// picture served for key: the generated pictures are mostly their
// background colour, the default head has none of it.
double shareOfServedColour(const QImage &picture, const QString &key)
{
    // Pixels with alpha below 200 are left out, so a rounded head's transparent corners neither
    // count as matching nor dilute the share.
    const QColor want = DemoHeads::colourOf(key);
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    int visible = 0;
    int matching = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() < 200)
                continue;
            ++visible;
            if (nearColour(c, want, 24))
                ++matching;
        }
    }
    // No opaque pixel gives 0.0 rather than dividing by zero; e.g. 8000 opaque and 2000 matching
    // pixels give 0.25.
    return visible ? double(matching) / visible : 0.0;
}

// Empty when the widget shows the picture served for key (waits for it).
QString showsServedPicture(QWidget *w, const QString &key, const QString &what)
{
    if (!w)
        return QStringLiteral("%1 is missing").arg(what);
    double share = 0;
    // Re-grabs the widget on every poll, since the picture may arrive from the server after the
    // widget first paints; share keeps the last measurement for the failure text.
    const bool shown = QTest::qWaitFor(
        [&] {
            share = shareOfServedColour(w->grab().toImage(), key);
            return share >= 0.2;
        },
        kEventDeadlineMs);
    // An empty string means the picture is shown, which is the success value every step returns.
    return shown ? QString()
                 : QStringLiteral("%1 does not show the served picture of %2 (%3 of its pixels have its colour %4)")
                       .arg(what, key)
                       .arg(share, 0, 'f', 2)
                       .arg(colourText(DemoHeads::colourOf(key)));
}

class DemoRoad : public Road
{
public:
    DemoRoad(const QString &name, LoginForm *login) : Road(login), m_name(name) {}

protected:
    void steps() override
    {
        // Any other name is taken as "role-" plus an account: mid(5) drops the first five
        // characters, so "role-zhao" gives "zhao".
        if (m_name == QLatin1String("demo"))
            demoSteps();
        else
            roleSteps(m_name.mid(5));
    }

private:
    // Returns empty once the main window is visible after the login click; the account's name is
    // both the login name and the password.
    QString demoSignIn(const QString &account)
    {
        auto *name = child<QComboBox>(loginWindow(), "comboBox_name");
        auto *password = child<QLineEdit>(loginWindow(), "lineEdit_password");
        auto *login = child<QPushButton>(loginWindow(), "pushButton_login");
        ROAD_CHECK(name && password && login, "the login window lacks its controls");
        // The demo accounts' passwords are their names (README).
        name->setEditText(account);
        password->setText(account);
        QTest::mouseClick(login, Qt::LeftButton);
        ROAD_CHECK(until([this] { return mainWindow() && mainWindow()->isVisible(); }),
                   QStringLiteral("the main window does not show for %1").arg(account));
        return QString();
    }

    // Waits for the class's card to appear in the main window, then double-clicks it and waits for
    // a lesson window to show; if several cards carry the id, the last one wins.
    QString openClass(int classId)
    {
        MainForm *main = mainWindow();
        ClassItem *row = nullptr;
        ROAD_CHECK(until(
                       [&] {
                           for (ClassItem *item : main->classCards())
                               if (item->classroom().ClassID == classId)
                                   row = item;
                           return row != nullptr;
                       }),
                   QStringLiteral("class %1 has no card").arg(classId));
        // Another class's window closes first.
        const QPointer<ClassHallForm> before = lesson();
        QTest::mouseDClick(row, Qt::LeftButton);
        ROAD_CHECK(until([&] { return before.isNull() && lesson() && lesson()->isVisible(); }),
                   QStringLiteral("the lesson window of class %1 does not show").arg(classId));
        // Kept in m_lesson so later checks work on the window this call opened.
        m_lesson = lesson();
        return QString();
    }

    // Sign-in has to come first: each later step reads the main window it brings up, and
    // member-row opens a lesson from the class cards.
    void demoSteps()
    {
        step(QStringLiteral("sign-in"), [&] { return demoSignIn(QStringLiteral("teacher")); });
        step(QStringLiteral("own-head"), [&] {
            return showsServedPicture(child<RecPicToRound>(mainWindow(), "label_headImage"), QStringLiteral("100001"),
                                      QStringLiteral("the main window's own head"));
        });
        step(QStringLiteral("friend-row"), [&] {
            // The friend tab, as the user opens it.
            if (auto *tabs = child<QTabWidget>(mainWindow(), "tabWidget_mainform"))
                tabs->setCurrentIndex(1);
            FriendsItem *row = nullptr;
            ROAD_CHECK(until(
                           [&] {
                               for (FriendsItem *item : mainWindow()->findChildren<FriendsItem *>())
                                   if (item->friendInfo().accid == QLatin1String("100002"))
                                       row = item;
                               return row != nullptr;
                           }),
                       "the friend 100002 has no row");
            // The result is taken before the screenshot and the switch back to the class tab, so
            // the tab is restored even when the picture is wrong and the class-card step finds the
            // class tab in front.
            const QString why = showsServedPicture(child<RecPicToRound>(row, "label_icon"), QStringLiteral("100002"),
                                                   QStringLiteral("the friend row of 100002"));
            e2eShot(QStringLiteral("main-friends"), mainWindow());
            if (auto *tabs = child<QTabWidget>(mainWindow(), "tabWidget_mainform"))
                tabs->setCurrentIndex(0);
            return why;
        });
        step(QStringLiteral("notice"), [&] {
            MsgHint *hint = nullptr;
            ROAD_CHECK(until(
                           [&] {
                               // The notice is a separate top-level window, so it is searched
                               // among all top-level widgets rather than under the main window.
                               for (QWidget *w : QApplication::topLevelWidgets())
                                   if (auto *h = qobject_cast<MsgHint *>(w))
                                       if (h->isVisible())
                                           hint = h;
                               return hint != nullptr;
                           }),
                       "the service's notice does not pop up");
            // The text is checked before the screenshot and the head, so a wrong notice fails with
            // what the popup reads.
            ROAD_CHECK(hint->message() == DemoHeads::noticeText(),
                       QStringLiteral("the popup reads \"%1\"").arg(hint->message()));
            e2eShot(QStringLiteral("notice"), hint);
            return showsServedPicture(hint->headLabel(), QLatin1String(DemoHeads::serviceAccount()),
                                      QStringLiteral("the popup's head"));
        });
        step(QStringLiteral("class-card"), [&] {
            ClassItem *card = nullptr;
            // No wait here: the earlier steps already waited for the main window and its content.
            for (ClassItem *item : mainWindow()->classCards())
                if (item->classroom().ClassID == 1001)
                    card = item;
            ROAD_CHECK(card, "class 1001 has no card");
            // The stored class name plus the suffix must form the expected text, so the name is
            // stored without that suffix.
            ROAD_CHECK(card->classroom().ClassName + QStringLiteral("班") == QStringLiteral("一班"),
                       QStringLiteral("the class is named \"%1\"").arg(card->classroom().ClassName));
            return showsServedPicture(child<RecPicToRound>(card, "label_icon"), QStringLiteral("class:1001"),
                                      QStringLiteral("the card of class 1001"));
        });
        step(QStringLiteral("member-row"), [&] {
            const QString opened = openClass(1001);
            if (!opened.isEmpty())
                return opened;
            // openClass has just set the lesson window, so lesson() is the window of class 1001.
            auto *members = child<QListView>(lesson(), "listView_member");
            ROAD_CHECK(members && members->model(), "the lesson window has no member list");
            QAbstractItemModel *model = members->model();
            QPixmap head;
            const bool shown = until(
                [&] {
                    // The model is rescanned on each poll since rows and their heads may arrive
                    // late; the first row with id 100001 decides that poll, and a missing or
                    // wrongly coloured head makes until try again.
                    for (int row = 0; row < model->rowCount(); ++row) {
                        const QModelIndex index = model->index(row, 0);
                        if (model->data(index, MemberListItemModel::MemberIdRole).toLongLong() == 100001) {
                            head = model->data(index, MemberListItemModel::MemberHeadRole).value<QPixmap>();
                            return !head.isNull() && shareOfServedColour(head.toImage(), QStringLiteral("100001")) >= 0.2;
                        }
                    }
                    return false;
                });
            ROAD_CHECK(shown, QStringLiteral("the teacher's member row does not show his served picture (%1 rows)")
                                  .arg(model->rowCount()));
            auto *time = child<QLabel>(lesson(), "label_classTime");
            // The label must hold more than one character and include the lesson's start time.
            ROAD_CHECK(time && time->text().size() > 1 && time->text().contains(QStringLiteral("19:00:00")),
                       QStringLiteral("the lesson's time reads \"%1\"").arg(time ? time->text() : QString()));
            e2eShot(QStringLiteral("lesson-demo"), lesson());
            return QString();
        });
    }

    // The view of the account's role in a running lesson (高等数学, 1002)
    // and in one not started (Python 入门, 1001).
    void roleSteps(const QString &account)
    {
        // Accounts other than teacher, liu and zhao keep Student in both lessons; every branch
        // here gives running and waiting the same role.
        enum Role { Lecturer, OtherTeacher, Assistant, Student };
        Role running = Student;
        Role waiting = Student;
        if (account == QLatin1String("teacher")) {
            running = waiting = Lecturer;
        } else if (account == QLatin1String("liu")) {
            running = waiting = OtherTeacher;
        } else if (account == QLatin1String("zhao")) {
            running = waiting = Assistant;
        }
        step(QStringLiteral("sign-in"), [&] { return demoSignIn(account); });
        // isVisibleTo(lesson()) judges a child against the lesson window itself, so the check is
        // about which view the role gets, not whether the window is on screen.
        auto shown = [this](const char *name) {
            QWidget *w = child<QWidget>(lesson(), name);
            return w && w->isVisibleTo(lesson());
        };
        // Only the assistant has the mute-all button on the student side of a running lesson.
        auto studentSide = [&](bool forbidden) {
            ROAD_CHECK(shown("stackedWidget_student") && !shown("widget_teacher"), "the student-side view is not shown");
            ROAD_CHECK(shown("pushButton_forbidden") == forbidden,
                       forbidden ? "the assistant's mute-all button is hidden" : "the mute-all button is shown");
            return QString();
        };
        step(QStringLiteral("running-lesson"), [&] {
            // Class 1002 is the running lesson; the next step opens 1001, and openClass waits for
            // this window to close first.
            const QString opened = openClass(1002);
            if (!opened.isEmpty())
                return opened;
            e2eShot(QStringLiteral("role-running"), lesson());
            switch (running) {
            case Lecturer:
                ROAD_CHECK(shown("widget_teacher") && shown("widget_raiseHand") && !shown("stackedWidget_student"),
                           "the lecturer's view is not shown");
                // In the running lesson the lecturer's camera button must be enabled; in the
                // waiting lesson a teacher's must be disabled.
                ROAD_CHECK(child<QToolButton>(lesson(), "toolButton_camera")->isEnabled(), "the camera button is off");
                return QString();
            case OtherTeacher:
            case Student:
                return studentSide(false);
            case Assistant:
                return studentSide(true);
            }
            // Reached only if running held a value outside the enum.
            return QString();
        });
        step(QStringLiteral("waiting-lesson"), [&] {
            const QString opened = openClass(1001);
            if (!opened.isEmpty())
                return opened;
            e2eShot(QStringLiteral("role-waiting"), lesson());
            // Both teachers get the teacher view of a lesson not yet started, unlike the running
            // lesson, where only the lecturer does.
            if (waiting == Lecturer || waiting == OtherTeacher) {
                ROAD_CHECK(shown("widget_teacher") && !shown("stackedWidget_student"), "the teacher's view is not shown");
                ROAD_CHECK(!child<QToolButton>(lesson(), "toolButton_camera")->isEnabled(), "the camera button is on");
                return QString();
            }
            auto *pages = child<QStackedWidget>(lesson(), "stackedWidget_student");
            // Page 1 of the student stack is the not-started page; pages may be null when the
            // widget is missing, so the message prints -1.
            ROAD_CHECK(shown("stackedWidget_student") && pages->currentIndex() == 1,
                       QStringLiteral("the not-started page is not shown (page %1)").arg(pages ? pages->currentIndex() : -1));
            // No role sees the mute-all button before the lesson starts, not even the assistant.
            ROAD_CHECK(!shown("pushButton_forbidden"), "the mute-all button is shown");
            return QString();
        });
    }

    // The road's name: "demo" or a role name from which steps() takes the account.
    QString m_name;
};

} // namespace

std::unique_ptr<Road> makeDemoRoad(const QString &name, LoginForm *loginWindow)
{
    // A name the demo world does not know gives null, which the driver's main reports as an
    // unknown road.
    if (!demoworld::isDemoRoad(name))
        return nullptr;
    return std::make_unique<DemoRoad>(name, loginWindow);
}
