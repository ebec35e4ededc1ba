// Pictures of the windows no road step opens: after a road run with
// pictures asked for, the settings dialog, the device test, the classroom
// settings and the IM windows (a chat and its emoticon picker, the own
// profile, the system-message box) are opened the way the user opens them,
// shot and closed again. One line per window: "gallery <name> ok" or
// "gallery <name> FAIL: why".
#include "support/E2EShots.h"
#include "support/E2EWorld.h"
#include "support/EventDeadline.h"

#include "ClassroomDialog/AudioVideoSettingTest.h"
#include "ClassroomDialog/ClassSettingForm.h"
#include "Form/ChatForm.h"
#include "Form/ClassHallForm.h"
#include "Form/FaceForm.h"
#include "Form/FriendsItem.h"
#include "Form/MainForm.h"
#include "Form/MenuList.h"
#include "Form/MsgVeirfy.h"
#include "Form/PersonalDataForm.h"
#include "Form/SystemSetting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

constexpr int kShowMs = kEventDeadlineMs;

MainForm *panel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<MainForm *>(w))
            if (m->isVisible())
                return m;
    return nullptr;
}

void report(const char *name, const QString &why)
{
    std::printf("gallery %s FAIL: %s\n", name, qPrintable(why));
    std::fflush(stdout);
}

// Waits for the window of open() to be on the screen, shoots it and closes
// it with close(). open() gives the window, null when it could not.
void shoot(const char *name, const std::function<QWidget *()> &open, const std::function<void(QWidget *)> &close)
{
    QPointer<QWidget> w = open();
    if (!w) {
        report(name, QStringLiteral("not opened"));
        return;
    }
    const bool onScreen = QTest::qWaitFor(
        [&] { return !w || (w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed()); }, kShowMs);
    if (!w || !onScreen) {
        report(name, QStringLiteral("not shown"));
    } else {
        e2eShot(QString::fromLatin1(name), w);
        std::printf("gallery %s ok\n", name);
        std::fflush(stdout);
    }
    if (w)
        close(w);
    if (!QTest::qWaitFor([&] { return !w || !w->isVisible(); }, kShowMs))
        report(name, QStringLiteral("did not close"));
}

void closeAndDrop(QWidget *w)
{
    w->close();
    w->deleteLater();
}

void closeOnly(QWidget *w)
{
    w->close();
}

// A friend's chat by a double click on the row; with no friend on the tab,
// a peer's chat as the search opens it.
ChatForm *openChat(MainForm *main)
{
    const QList<FriendsItem *> rows = main->friendRows();
    ClientProtocol::Friendinfo info;
    if (!rows.isEmpty()) {
        info = rows.first()->friendInfo();
        rows.first()->activate();
    } else {
        const E2EAccount &peer = E2EWorld::instance().account(QStringLiteral("student2"));
        info.accid = QString::fromStdString(peer.imAccount());
        info.nickname = peer.nickname;
        main->slot_chatForm(info);
    }
    return main->chatWindow(info.accid);
}

void openGallery()
{
    if (!e2eShotsOn())
        return;
    MainForm *main = panel();
    if (!main) {
        report("panel", QStringLiteral("no main window"));
        return;
    }

    // The main menu's "系统设置".
    shoot(
        "settings",
        [main]() -> QWidget * {
            QMetaObject::invokeMethod(main, "slot_showMenuList");
            MenuList *menu = main->mainMenu();
            auto *button = menu ? menu->findChild<QAbstractButton *>(QStringLiteral("pushButton_sysyemSetting")) : nullptr;
            if (!button)
                return nullptr;
            button->click();
            return menu->settingsDialog();
        },
        closeOnly);

    // In a lesson its sound-test and settings buttons; out of one the
    // dialogs on their own, as the lesson window makes them.
    ClassHallForm *lesson = main->classHallWindow();
    shoot(
        "device-test",
        [lesson]() -> QWidget * {
            if (lesson) {
                auto *button = lesson->findChild<QAbstractButton *>(QStringLiteral("toolButton_soundTest"));
                if (!button)
                    return nullptr;
                button->click();
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *d = qobject_cast<AudioVideoSettingTest *>(w))
                        if (d->isVisible())
                            return d;
                return nullptr;
            }
            auto *dialog = new AudioVideoSettingTest(nullptr);
            dialog->setWindowModality(Qt::ApplicationModal);
            dialog->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
            dialog->show();
            return dialog;
        },
        lesson ? closeOnly : closeAndDrop);
    shoot(
        "classroom-settings",
        [lesson]() -> QWidget * {
            if (lesson) {
                // The button stays hidden in this program: its slot is
                // reached the way the button would.
                QMetaObject::invokeMethod(lesson, "on_toolButton_setting_clicked");
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *d = qobject_cast<ClassSettingForm *>(w))
                        if (d->isVisible())
                            return d;
                return nullptr;
            }
            auto *dialog = new ClassSettingForm;
            dialog->setWindowModality(Qt::ApplicationModal);
            dialog->show();
            return dialog;
        },
        lesson ? closeOnly : closeAndDrop);

    shoot("chat", [main]() -> QWidget * { return openChat(main); }, closeOnly);

    // The chat's emoticon button opens the picker above it.
    QPointer<ChatForm> chat;
    shoot(
        "emoticons",
        [main, &chat]() -> QWidget * {
            chat = openChat(main);
            const bool shown = QTest::qWaitFor([&] { return !chat || chat->isVisible(); }, kShowMs);
            auto *button = shown && chat ? chat->findChild<QAbstractButton *>(QStringLiteral("pushButton_face")) : nullptr;
            if (!button)
                return nullptr;
            button->click();
            return chat->faceWindow();
        },
        [&chat](QWidget *w) {
            w->hide();
            if (chat)
                chat->close();
        });

    // The head image opens the own profile.
    shoot(
        "profile",
        [main]() -> QWidget * {
            auto *head = main->findChild<QWidget *>(QStringLiteral("label_headImage"));
            if (!head)
                return nullptr;
            QTest::mouseClick(head, Qt::LeftButton);
            return main->personalDataWindow();
        },
        closeOnly);

    shoot(
        "system-messages",
        [main]() -> QWidget * {
            main->slot_showMsgVeirfy();
            return main->msgBox();
        },
        [](QWidget *w) { w->hide(); });
}

// Set once the application exists, after every static object of the
// program is made.
void installGallery()
{
    afterRoad = openGallery;
}
Q_COREAPP_STARTUP_FUNCTION(installGallery)

} // namespace
