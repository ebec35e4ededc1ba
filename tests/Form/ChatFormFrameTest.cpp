// The chat window's frame: the name and signature lines, the layouts, the
// close button, the profile window, the remark and the scroll bar.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

#include "ChatFormTestFixture.h"
#include "Form/PersonalDataForm.h"
#include "InformationHanding/SystemInformation.h"

namespace {

// Adds lookups of the chat window's children by object name and the expected top-left of a centred
// window to the fixture that opens windows and reaches their view and input.
class ChatFormFrameTest : public ChatFormFixture
{
protected:
    // Centres on the primary screen's whole virtual desktop, integer division dropping half
    // pixels. For example, a 1920x1080 desktop at the origin and a 482x500 window give (719, 290).
    static QPoint centred(const QSize &size)
    {
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        return QPoint(desktop.x() + (desktop.width() - size.width()) / 2,
                      desktop.y() + (desktop.height() - size.height()) / 2);
    }
    // Returns null when no QLabel has that object name, and callers use the result directly, so
    // the names must match the form's.
    static QLabel *label(const ChatForm &chat, const char *name)
    {
        return chat.findChild<QLabel *>(QString::fromLatin1(name));
    }
    // The same lookup for any widget, used where only visibility or size is checked.
    static QWidget *child(const ChatForm &chat, const char *name)
    {
        return chat.findChild<QWidget *>(QString::fromLatin1(name));
    }
};

// n counts UTF-16 units, so a character outside the Basic Multilingual Plane takes two of them.
QString chars(int n, QChar c = QLatin1Char('a'))
{
    return QString(n, c);
}

} // namespace

// Each row sets the friend's nickname, remark and signature, then gives the expected name line,
// its tooltip, the signature line and its tooltip. The window title is expected to equal the name
// line.
TEST_F(ChatFormFrameTest, NameAndSignatureAreCutAt30And48Characters)
{
    const QString thumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // thumbs up, skin tone
    struct Case {
        QString nickname, remark, signature;
        QString nick, nickTip, signal, signalTip;
    };
    // Cut rules shown by these rows: a name of 31 characters shows its first 30 plus "..." with
    // the whole name as tooltip, and a signature of 49 shows 48 plus "...". A remark replaces the
    // nickname at any length, and the nickname then goes to the tooltip. The thumb row counts the
    // thumb and its skin tone as one character, so 29 letters, the thumb and "b" make 31 and the
    // cut keeps the pair whole. Empty fields give empty lines and no tooltips.
    const std::vector<Case> table = {
        {chars(30), {}, chars(48), chars(30), {}, chars(48), {}},
        {chars(31), {}, chars(49), chars(30) + "...", chars(31), chars(48) + "...", chars(49)},
        {chars(40), QStringLiteral("王老师"), {}, QStringLiteral("王老师"), chars(40), {}, {}},
        {chars(29) + thumb + "b", {}, {}, chars(29) + thumb + "...", chars(29) + thumb + "b", {}, {}},
        {{}, {}, {}, {}, {}, {}, {}},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.nickname.toStdString());
        // Every row starts from the fixture's teacher record, so only the three tested fields
        // differ, and each row opens a fresh window.
        ClientProtocol::Friendinfo info = teacherInfo();
        info.nickname = c.nickname;
        info.remark = c.remark;
        info.signature = c.signature;
        auto chat = openChat(info);
        EXPECT_EQ(label(*chat, "label_nick")->text(), c.nick);
        EXPECT_EQ(label(*chat, "label_nick")->toolTip(), c.nickTip);
        EXPECT_EQ(chat->windowTitle(), c.nick);
        EXPECT_EQ(label(*chat, "label_signal")->text(), c.signal);
        EXPECT_EQ(label(*chat, "label_signal")->toolTip(), c.signalTip);
        // Plain text format makes a name such as "<b>x</b>" show its markup as typed rather than
        // render it.
        EXPECT_EQ(label(*chat, "label_nick")->textFormat(), Qt::PlainText);
        EXPECT_EQ(label(*chat, "label_signal")->textFormat(), Qt::PlainText);
    }
}

// The start state: 482x500 and centred, the listed widgets hidden, the view read-only, and the
// input without its own vertical bar, since a separate bar in the frame stands in for it. Enter
// sends.
TEST_F(ChatFormFrameTest, ANewWindowIsNarrowCentredWithItsUnusedWidgetsHidden)
{
    auto chat = openChat();
    EXPECT_TRUE(chat->isVisible());
    EXPECT_EQ(chat->size(), QSize(482, 500));
    EXPECT_EQ(chat->pos(), centred(QSize(482, 500)));
    for (const char *name : {"pushButton_img", "pushButton_addgroup", "pushButton_report", "pushButton_end",
                             "pushButton_head", "pushButton_Prepage", "pushButton_Nexpage", "toolButton_menu",
                             "widget_history"})
        EXPECT_TRUE(child(*chat, name)->isHidden()) << name;
    EXPECT_TRUE(chatView(*chat)->isReadOnly());
    EXPECT_EQ(chatInput(*chat)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(child(*chat, "label_icon")->minimumSize(), QSize(45, 45));
    EXPECT_EQ(child(*chat, "label_icon")->size(), QSize(45, 45)) << "the minimum wins over the maximum";
    EXPECT_TRUE(chat->enterSends());
}

// The four pairs change one flag per step: first the panel, then maximise, then the panel again.
// When the window is not maximised, it is pinned to exactly 482x500 without the panel or 918x500
// with it, and it is centred. When maximised, the maximum goes back to QWIDGETSIZE_MAX and the top
// bar's minimum drops to zero.
TEST_F(ChatFormFrameTest, LayoutsFollowTheHistoryPanelAndTheMaximiseButton)
{
    auto chat = openChat();
    auto *history = child(*chat, "widget_history");
    struct Case {
        bool history;
        bool maximized;
    };
    for (const Case &c : std::vector<Case>{{false, false}, {true, false}, {true, true}, {false, true}}) {
        SCOPED_TRACE(std::to_string(c.history) + "/" + std::to_string(c.maximized));
        chat->slot_showMaximized(c.maximized);
        chat->slot_history(c.history);
        // Pending show and resize events must be handled before the sizes are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(history->isVisible(), c.history);
        EXPECT_EQ(chat->isMaximized(), c.maximized);
        if (!c.maximized) {
            const QSize size = c.history ? QSize(918, 500) : QSize(482, 500);
            EXPECT_EQ(chat->size(), size);
            EXPECT_EQ(chat->pos(), centred(size));
            EXPECT_EQ(chat->minimumSize(), size);
            EXPECT_EQ(chat->maximumSize(), size);
        } else {
            EXPECT_EQ(chat->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
            EXPECT_EQ(child(*chat, "widget_top")->minimumSize(), QSize(0, 0));
        }
    }

    // Restoring with the panel open: wide and centred again.
    chat->slot_history(true);
    chat->slot_showMaximized(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(chat->size(), QSize(918, 500));
    EXPECT_EQ(chat->pos(), centred(QSize(918, 500)));

    // Re-showing keeps the layout and the place the user gave the window.
    chat->move(12, 34);
    // The window is hidden, re-laid out by slot_ReshowMaximized and shown again. The user's move
    // to (12, 34) must survive this, along with the size and the open panel.
    chat->hide();
    chat->slot_ReshowMaximized();
    chat->show();
    EXPECT_EQ(chat->pos(), QPoint(12, 34));
    EXPECT_EQ(chat->size(), QSize(918, 500));
    EXPECT_TRUE(history->isVisible());
    EXPECT_TRUE(chat->historyLayout());
}

// The close button only emits signal_close with the friend's accid, and the window stays up for
// whoever listens to close it. Escape neither hides the window nor emits.
TEST_F(ChatFormFrameTest, CloseOnlyReportsAndEscapeDoesNothing)
{
    auto chat = openChat();
    QSignalSpy closes(chat.get(), &ChatForm::signal_close);
    clickChatButton(*chat, "pushButton_close");
    ASSERT_EQ(closes.size(), 1);
    EXPECT_EQ(closes.at(0).at(0).toString(), QStringLiteral("100001"));
    EXPECT_TRUE(chat->isVisible());
    QTest::keyClick(chat.get(), Qt::Key_Escape);
    EXPECT_TRUE(chat->isVisible());
    EXPECT_EQ(closes.size(), 1);
}

TEST_F(ChatFormFrameTest, TheProfileIsReplacedApplicationModalAndItsRemarkRenamesTheWindowLine)
{
    auto chat = openChat();
    // A second call replaces the first profile window. Flushing deferred deletes shows the old one
    // is gone, whether it went at once or through deleteLater.
    chat->slot_showPersonDate();
    QPointer<PersonalDataForm> first = chat->profileWindow();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->accid(), QStringLiteral("100001"));
    EXPECT_EQ(first->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(first->isVisible());
    chat->slot_showPersonDate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    QPointer<PersonalDataForm> second = chat->profileWindow();
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());

    QSignalSpy renamed(chat.get(), &ChatForm::signal_changeItemRemark);
    // Forty copies of one non-Latin character, ten past the 30-character cut applied when the
    // window opens.
    const QString remark = chars(40, QChar(0x738b));
    // A remark coming back from the profile is shown whole in the name line, while the title keeps
    // the old name. The remark is also sent on with the updated friend record and stored in the
    // window's own copy.
    emit second->signal_changeRemark(remark);
    EXPECT_EQ(label(*chat, "label_nick")->text(), remark) << "shown whole";
    EXPECT_EQ(chat->windowTitle(), QStringLiteral("数学王老师")) << "the title keeps the old name";
    ASSERT_EQ(renamed.size(), 1);
    EXPECT_EQ(renamed.at(0).at(0).value<ClientProtocol::Friendinfo>().remark, remark);
    EXPECT_EQ(renamed.at(0).at(1).toString(), remark);
    EXPECT_EQ(chat->friendInfo().remark, remark);

    // The window's end takes the profile with it.
    chat.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
}

// The frame's own bar named verticalScrollBar mirrors the input's hidden bar, in both range and
// value, in both directions.
TEST_F(ChatFormFrameTest, TheStandInScrollBarFollowsAndDrivesTheInput)
{
    auto chat = openChat();
    QTextEdit *input = chatInput(*chat);
    auto *bar = chat->findChild<QScrollBar *>(QStringLiteral("verticalScrollBar"));
    QString many;
    // Sixty lines overflow the input, so its range is non-zero; this is asserted before the ranges
    // are compared.
    for (int i = 0; i < 60; ++i)
        many += QStringLiteral("line %1\n").arg(i);
    input->setPlainText(many);
    QCoreApplication::processEvents();
    QScrollBar *own = input->verticalScrollBar();
    ASSERT_GT(own->maximum(), 0);
    EXPECT_EQ(bar->maximum(), own->maximum());
    EXPECT_EQ(bar->minimum(), own->minimum());
    own->setValue(own->maximum() / 2);
    EXPECT_EQ(bar->value(), own->maximum() / 2);
    bar->setValue(3);
    EXPECT_EQ(own->value(), 3);

    // The bar shows while it has the focus.
    bar->hide();
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(bar, &in);
    EXPECT_FALSE(bar->isHidden());
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(bar, &out);
    EXPECT_TRUE(bar->isHidden());
}

// The settings file in the working directory and the shared setting both say false, yet a new
// window still sends on Enter. Changing the window's mode leaves the setting and the file's bytes
// as they were.
TEST_F(ChatFormFrameTest, TheSendKeyIsTheWindowsOwnAndNoSettingChanges)
{
    QFile ini(QStringLiteral("systemSetting.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nsendMessageShortCut=false\n");
    ini.close();
    SystemInformation *settings = SystemInformation::instance();
    const bool before = settings->sendMessageShortCut;
    settings->sendMessageShortCut = false;
    {
        auto chat = openChat();
        EXPECT_TRUE(chat->enterSends());
        chat->setEnterSends(false);
        EXPECT_FALSE(chat->enterSends());
    }
    EXPECT_FALSE(settings->sendMessageShortCut);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), QByteArray("[General]\nsendMessageShortCut=false\n"));
    // Later tests share the singleton, so its value is put back.
    settings->sendMessageShortCut = before;
}

// One received and one own message are drawn, then the window is grabbed narrow and wide. The PNGs
// are saved under the build tree for inspection, and their widths, 482 and 918, show that the grab
// follows the layout.
TEST_F(ChatFormFrameTest, GrabsOfBothWidthsShowTheConversation)
{
    auto chat = openChat();
    ClientProtocol::Msg msg;
    msg.text = QStringLiteral("你好<img src=\":/Face/Resources/Face/smile.jpg\"/>");
    chat->appendTextMsg(QStringLiteral("王老师"), QStringLiteral("2024-01-02 03:04:05"), msg);
    msg.text = QStringLiteral("老师好");
    chat->appendTextMsg(QStringLiteral("李同学"), QStringLiteral("2024-01-02 03:04:09"), msg, true);
    const QString dir = QStringLiteral(QX_TEST_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);
    for (bool history : {false, true}) {
        chat->slot_history(history);
        // The layout change must be exposed before the grab, or the grab could show the old width.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(chat.get(), kEventDeadlineMs));
        const QImage shot = chat->grab().toImage();
        EXPECT_EQ(shot.width(), history ? 918 : 482);
        EXPECT_TRUE(shot.save(dir + (history ? QStringLiteral("/ChatForm-history.png") : QStringLiteral("/ChatForm.png"))));
    }
}
