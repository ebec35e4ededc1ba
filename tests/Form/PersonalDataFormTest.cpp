// The profile window against the scripted IM stand-in: the own page from the
// account record, a friend's page from the name card and the alias, the
// single-card question for an account without a card, and the remark save.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include "CommunicationWithServer/User.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/RecPicToRound.h"
#include "Form/EditPersonalIcon.h"
#include "Form/PersonalDataForm.h"
#include "IMtool/module/nim_client_friend.h"
#include "IMtool/module/nim_client_user.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"
#include "platform/nim/NimClientDef.h"
#include "platform/nim/NimFriendDef.h"
#include "platform/nim/fake/NimImScript.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/nim/service/NimService.h"
#include "support/LoopbackHttpServer.h"

using nim_varorudez::QXFriendManager;
using nim_varorudez::QXUserManager;

namespace {

// Builds a name card whose sign is "sign of " plus the name and whose email is the account at
// example.org; the stranger test reads that sign back from textEdit_otherSignature.
nim::UserNameCard card(const std::string &accid, const std::string &name, int gender = 0)
{
    nim::UserNameCard c(accid);
    c.setName(name);
    c.setSign("sign of " + name);
    c.setGender(gender);
    c.setEmail(accid + "@example.org");
    return c;
}

// Looks up a QTextEdit by object name. A missing box fails the test and names the box, but an
// empty string is returned so the rest of the test still runs.
QString text(const QWidget *w, const char *name)
{
    auto *edit = w->findChild<QTextEdit *>(QLatin1String(name));
    EXPECT_NE(edit, nullptr) << name;
    return edit ? edit->toPlainText() : QString();
}

// Returns the page shown by the named QStackedWidget. The lookup is not checked, so callers pass
// only names the form is known to have.
int page(const QWidget *w, const char *name)
{
    return w->findChild<QStackedWidget *>(QLatin1String(name))->currentIndex();
}

// The aliases of the friend updates the program sent, oldest first.
QStringList sentAliases()
{
    QStringList out;
    // Calls pile up across the test, so callers clear them first. An update without info.alias
    // adds an empty string; it is not skipped.
    for (const nim::NimCall &c : nim::NimScript::calls()) {
        if (c.op != "nim_friend_update")
            continue;
        const QJsonObject args = QJsonDocument::fromJson(QByteArray::fromStdString(c.args)).object();
        out << args.value(QStringLiteral("info")).toObject().value(QStringLiteral("alias")).toString();
    }
    return out;
}

// Fixture with a logged-in session, a main form whose friend list is filled, and a pinned clock.
// Every profile window in the tests below is built after this state is ready.
class PersonalDataFormTest : public MainFormTest
{
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        // Four accounts with cards. 100001 (gender 1) and 100003 (gender 2) become friends of
        // 100002, the first with the alias 数学王老师 and the second with none. 100009 has a card but
        // no friendship.
        nim::NimScript::addAccount("100002", "im-test-secret", card("100002", "李同学"));
        nim::NimScript::addAccount("100001", "pw", card("100001", "王老师", 1));
        nim::NimScript::addAccount("100003", "pw", card("100003", "张同学", 2));
        nim::NimScript::addAccount("100009", "pw", card("100009", "陌生人"));
        nim::NimImScript::addFriendship("100002", "100001", "数学王老师");
        nim::NimImScript::addFriendship("100002", "100003");
        useIm(true);
        ASSERT_TRUE(login(QStringLiteral("student")));
        form = makeForm();
        // Both friend rows and an idle script mean the friend and card caches are filled before
        // any profile reads them. The stranger test relies on 100009 still having no cached card
        // after this.
        ASSERT_TRUE(waitUntil([&] { return form->friendRows().size() == 2; }));
        ASSERT_TRUE(nim::NimScript::waitIdle());
        // Pinning the form's clock makes the own page's age a fixed value the test can recompute
        // with calcAge.
        PersonalDataForm::setClock([] { return QDate(2026, 11, 27); });
    }
    void TearDown() override
    {
        // The clock is cleared first so later tests see the real one, and the main form is
        // destroyed before the base teardown runs.
        PersonalDataForm::setClock({});
        form.reset();
        MainFormTest::TearDown();
    }
    std::unique_ptr<TestMainForm> form;
};

// Table checks of the static helpers with no window. An age changes on the birthday itself: 34 the
// day before, 35 on the day and after it. An unpadded birthday still parses. An empty or
// unparseable birthday yields the current year itself.
TEST(PersonalDataFormRulesTest, AgeDisplayNameAndSexTables)
{
    const struct {
        const char *birthday;
        QDate today;
        const char *age;
    } ages[] = {
        {"1991-11-27", QDate(2026, 11, 26), "34"}, {"1991-11-27", QDate(2026, 11, 27), "35"},
        {"1991-11-27", QDate(2026, 12, 1), "35"},  {"", QDate(2026, 11, 27), "2026"},
        {"1991-1-1", QDate(2026, 11, 27), "35"},   {"abcd-ef-gh", QDate(2026, 11, 27), "2026"},
    };
    for (const auto &c : ages)
        EXPECT_EQ(PersonalDataForm::calcAge(QString::fromUtf8(c.birthday), c.today), QLatin1String(c.age))
            << c.birthday << " " << c.today.toString().toStdString();

    // Thirteen characters are shown whole, and the cut flag is set back to false, not left at its
    // old value.
    const QString thirteen = QStringLiteral("一二三四五六七八九十壹贰叁");
    bool cut = true;
    EXPECT_EQ(PersonalDataForm::displayName(thirteen, &cut), thirteen);
    EXPECT_FALSE(cut);
    // An emoji (a surrogate pair) on the cut stays whole.
    const QString withEmoji = QStringLiteral("abcdefghij") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("xyz");
    // Fifteen code units holding fourteen characters are cut to the first eleven characters plus
    // "...". The eleventh character is the emoji, so both halves of its pair are kept.
    EXPECT_EQ(PersonalDataForm::displayName(withEmoji, &cut),
              QStringLiteral("abcdefghij") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("..."));
    EXPECT_TRUE(cut);

    // Only "m", "f" and the stored spelling "unknow" have a label; any other text, the empty one
    // included, shows nothing.
    const QStringList sexIn{"m", "f", "unknow", "", "x"};
    const QStringList sexOut{QStringLiteral("男"), QStringLiteral("女"), QStringLiteral("未知"), "", ""};
    for (int i = 0; i < sexIn.size(); ++i)
        EXPECT_EQ(PersonalDataForm::sexText(sexIn[i]), sexOut[i]) << sexIn[i].toStdString();
    // Gender numbers 0, 1 and 2 map to unknown, male and female; 3 is outside the table and gives
    // an empty string.
    const QStringList genders{QStringLiteral("未知"), QStringLiteral("男"), QStringLiteral("女"), ""};
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(PersonalDataForm::genderText(g), genders[g]) << g;
}

// The window is fixed at 408×420. The id, nickname and head boxes are read-only with no vertical
// scroll bar, while the remark box stays editable. For the session's own account, the view page
// (index 1) shows name(id), nickname, sex and age, with the edit button, level row and phone row
// hidden.
TEST_F(PersonalDataFormTest, FormAndOwnPage)
{
    // Set before the form is built, so the own page reads "f" and shows 女.
    session->setSex(QStringLiteral("f"));
    PersonalDataForm profile(session->idText());
    EXPECT_EQ(profile.objectName(), QStringLiteral("PersonalDataForm"));
    EXPECT_EQ(profile.windowTitle(), QStringLiteral("个人资料"));
    EXPECT_EQ(profile.size(), QSize(408, 420));
    EXPECT_EQ(profile.minimumSize(), QSize(408, 420));
    EXPECT_EQ(profile.maximumSize(), QSize(408, 420));
    for (const char *name : {"widget_up", "widget_top", "widget_message", "label_headImage", "textEdit_headname",
                             "page_edit", "page_self", "page_other", "stackedWidget_2", "textEdit_otherRemark",
                             "pushButton_save_3", "pushButton_cancel_3", "toolButton_edit_2", "comboBox_year"})
        EXPECT_NE(profile.findChild<QWidget *>(QLatin1String(name)), nullptr) << name;
    auto *year = profile.findChild<QComboBox *>(QStringLiteral("comboBox_year"));
    EXPECT_EQ(year->count(), 5);
    EXPECT_EQ(year->currentText(), QStringLiteral("新建项目"));
    for (const char *name : {"textEdit_id", "textEdit_otherNick", "textEdit_headname"}) {
        auto *box = profile.findChild<QTextEdit *>(QLatin1String(name));
        EXPECT_TRUE(box->isReadOnly()) << name;
        EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << name;
    }
    EXPECT_FALSE(profile.findChild<QTextEdit *>(QStringLiteral("textEdit_otherRemark"))->isReadOnly());

    profile.show();
    EXPECT_FALSE(profile.findChild<QWidget *>(QStringLiteral("toolButton_edit"))->isVisible());
    EXPECT_FALSE(profile.findChild<QWidget *>(QStringLiteral("widget"))->isVisible()) << "the level row";
    EXPECT_FALSE(profile.findChild<QWidget *>(QStringLiteral("widget_phone"))->isVisible());
    EXPECT_EQ(page(&profile, "stackedWidget"), 1);
    EXPECT_EQ(text(&profile, "textEdit_id"), QStringLiteral("%1(%2)").arg(session->name()).arg(session->id()));
    EXPECT_EQ(text(&profile, "textEdit_nick"), session->nickname());
    EXPECT_EQ(text(&profile, "textEdit_sex"), QStringLiteral("女"));
    EXPECT_EQ(profile.findChild<QLineEdit *>(QStringLiteral("lineEdit_ageEdit"))->text(),
              PersonalDataForm::calcAge(session->birthday(), QDate(2026, 11, 27)));

    // Nothing in the window reaches the edit page or the change-avatar
    // dialog; both still work when called.
    ASSERT_TRUE(QMetaObject::invokeMethod(&profile, "on_toolButton_edit_clicked"));
    // The private slot switches to the edit page (index 0), which shows the bare id and the name.
    EXPECT_EQ(page(&profile, "stackedWidget"), 0);
    EXPECT_EQ(profile.findChild<QLabel *>(QStringLiteral("label_iddischange"))->text(), QString::number(session->id()));
    EXPECT_EQ(profile.findChild<QLineEdit *>(QStringLiteral("lineEdit_nameEdit"))->text(), session->name());

    ASSERT_TRUE(QMetaObject::invokeMethod(&profile, "slot_showEditIcon"));
    QPointer<EditPersonalIcon> first = profile.editIconDialog();
    ASSERT_TRUE(QMetaObject::invokeMethod(&profile, "slot_showEditIcon"));
    // Running the deferred deletions shows that a second call releases the first dialog; it does
    // not open another top-level window on top of it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(profile.editIconDialog(), nullptr);
    EXPECT_TRUE(profile.editIconDialog()->isVisible());
    EXPECT_EQ(profile.editIconDialog()->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::topLevelWidgets().count(profile.editIconDialog()), 1);
    profile.editIconDialog()->hide();
}

// Each friend page (index 2 of stackedWidget) opens on its view (index 0 of stackedWidget_2). It
// takes sex, head name and remark from the cached card and the alias.
TEST_F(PersonalDataFormTest, FriendPagesFromCardsAndAliases)
{
    // These cards go straight into the cache, with no friendship. Gender 0 shows 未知, gender 3
    // shows nothing, and a fourteen-character name is cut to eleven plus "..." in the head.
    QXUserManager::AddUserNameCard(card("g0", "无性别", 0));
    QXUserManager::AddUserNameCard(card("g3", "三", 3));
    QXUserManager::AddUserNameCard(card("long14", "一二三四五六七八九十壹贰叁肆"));
    const struct {
        const char *account;
        const char *sex;
        const char *head;
        const char *remark;
    } cases[] = {
        {"100001", "男", "数学王老师", "数学王老师"}, // the alias names the friend
        {"100003", "女", "张同学", ""},
        {"g0", "未知", "无性别", ""},
        {"g3", "", "三", ""},
        {"long14", "未知", "一二三四五六七八九十壹...", ""},
    };
    for (const auto &c : cases) {
        PersonalDataForm profile(QString::fromUtf8(c.account));
        EXPECT_EQ(page(&profile, "stackedWidget"), 2) << c.account;
        EXPECT_EQ(page(&profile, "stackedWidget_2"), 0) << c.account;
        EXPECT_EQ(text(&profile, "textEdit_otherId"), QString::fromUtf8(c.account));
        EXPECT_EQ(text(&profile, "textEdit_otherSex"), QString::fromUtf8(c.sex)) << c.account;
        EXPECT_EQ(text(&profile, "textEdit_headname"), QString::fromUtf8(c.head)) << c.account;
        EXPECT_EQ(text(&profile, "textEdit_otherRemark"), QString::fromUtf8(c.remark)) << c.account;
    }
    // The head shows the cut name, but its tooltip keeps the whole one.
    PersonalDataForm longName(QStringLiteral("long14"));
    EXPECT_EQ(longName.findChild<QTextEdit *>(QStringLiteral("textEdit_headname"))->toolTip(),
              QStringLiteral("一二三四五六七八九十壹贰叁肆"));

    // Without a card the page keeps the form's state: the remark editor open.
    PersonalDataForm unknown(QStringLiteral("nocard"));
    EXPECT_EQ(page(&unknown, "stackedWidget"), 2);
    EXPECT_EQ(page(&unknown, "stackedWidget_2"), 1);

    // No card yet: the single card is asked for and fills the page when it
    // comes; a card of another account does not.
    ASSERT_FALSE(QXUserManager::FindUserNameCard("100009"));
    nim::NimScript::clearCalls();
    PersonalDataForm stranger(QStringLiteral("100009"));
    EXPECT_TRUE(text(&stranger, "textEdit_otherNick").isEmpty());
    // A card for another account is handed straight to the slot and leaves the page empty. The
    // real answer then arrives through the script and switches the remark area back to its view.
    stranger.slot_nameCards({card("100008", "别人")});
    EXPECT_TRUE(text(&stranger, "textEdit_otherNick").isEmpty());
    ASSERT_TRUE(waitUntil([&] { return text(&stranger, "textEdit_otherNick") == QStringLiteral("陌生人"); }));
    EXPECT_EQ(text(&stranger, "textEdit_otherSignature"), QStringLiteral("sign of 陌生人"));
    EXPECT_EQ(page(&stranger, "stackedWidget_2"), 0);
}

// Every case opens the remark editor, types, saves and checks that the view is back. Tabs are
// stripped from the saved text. Only a friend with a non-empty remark gets an update, plus one
// signal_changeRemark carrying the stripped text.
TEST_F(PersonalDataFormTest, RemarkSaves)
{
    const struct {
        const char *account;
        QString typed;
        QString head;
        bool sent;
    } cases[] = {
        {"100001", QStringLiteral("新\t备\t注"), QStringLiteral("新备注"), true},
        {"100003", QStringLiteral("一二三四五六七八九十壹贰叁肆伍"), QStringLiteral("一二三四五六七八九十壹贰叁肆伍"), true},
        {"100003", QStringLiteral("\t\t"), QStringLiteral("张同学"), false},
        {"100009", QStringLiteral("不是好友"), QStringLiteral("不是好友"), false}, // a card, no friend
        {"nocard", QStringLiteral("\t"), QStringLiteral("nocard"), false},     // neither
        {"nocard", QStringLiteral("无卡"), QStringLiteral("无卡"), false},
    };
    // A tab-only remark for 100003 sends nothing, and the head falls back to the card name. For
    // nocard the head falls back to the account itself. For 100009 and nocard, a typed remark
    // heads the page but is never sent. The fifteen-character remark is shown uncut, unlike a long
    // card name.
    for (const auto &c : cases) {
        nim::NimScript::clearCalls();
        PersonalDataForm profile(QString::fromUtf8(c.account));
        QSignalSpy changed(&profile, &PersonalDataForm::signal_changeRemark);
        QTest::mouseClick(profile.findChild<QToolButton *>(QStringLiteral("toolButton_edit_2")), Qt::LeftButton);
        EXPECT_EQ(page(&profile, "stackedWidget_2"), 1);
        profile.findChild<QTextEdit *>(QStringLiteral("textEdit_otherRemark"))->setPlainText(c.typed);
        QTest::mouseClick(profile.findChild<QPushButton *>(QStringLiteral("pushButton_save_3")), Qt::LeftButton);
        EXPECT_EQ(page(&profile, "stackedWidget_2"), 0) << c.account;
        EXPECT_EQ(text(&profile, "textEdit_headname"), c.head) << c.account;
        // Waiting for the script to go idle lets any queued IM call be recorded before the log is
        // read.
        ASSERT_TRUE(nim::NimScript::waitIdle());
        QString expected = c.typed;
        expected.remove(QLatin1Char('\t'));
        EXPECT_EQ(sentAliases(), c.sent ? QStringList{expected} : QStringList()) << c.account;
        EXPECT_EQ(changed.count(), c.sent ? 1 : 0) << c.account;
        if (c.sent) {
            EXPECT_EQ(changed.at(0).at(0).toString(), expected);
        }
    }
}

// The form is built while 100003 is still a friend. Once the removal has reached the cache, a save
// from the already open form sends no update.
TEST_F(PersonalDataFormTest, AFriendGoneWhileOpenGetsNoUpdate)
{
    PersonalDataForm profile(QStringLiteral("100003"));
    // The IM service tells of the friend's end on its own thread.
    nim::NimImScript::friendChange(nim::FriendChangeEvent::Delete("100003"));
    // The delete arrives on another thread, so the test waits for the friend cache to drop the
    // profile before saving.
    ASSERT_TRUE(waitUntil([] { return !QXFriendManager::FindFriendProfile("100003"); }));
    nim::NimScript::clearCalls();
    profile.findChild<QTextEdit *>(QStringLiteral("textEdit_otherRemark"))->setPlainText(QStringLiteral("走了"));
    QTest::mouseClick(profile.findChild<QPushButton *>(QStringLiteral("pushButton_save_3")), Qt::LeftButton);
    ASSERT_TRUE(nim::NimScript::waitIdle());
    EXPECT_TRUE(sentAliases().isEmpty());
}

// Cancel leaves the editor but keeps the draft in the box. Neither Return nor Enter on the window,
// nor Return in the filtered remark box, saves anything; only Escape closes the window.
TEST_F(PersonalDataFormTest, CancelKeepsTheTypedRemarkAndKeysDoNotSave)
{
    PersonalDataForm profile(QStringLiteral("100001"));
    profile.show();
    QTest::mouseClick(profile.findChild<QToolButton *>(QStringLiteral("toolButton_edit_2")), Qt::LeftButton);
    auto *remark = profile.findChild<QTextEdit *>(QStringLiteral("textEdit_otherRemark"));
    remark->setPlainText(QStringLiteral("草稿"));
    QTest::mouseClick(profile.findChild<QPushButton *>(QStringLiteral("pushButton_cancel_3")), Qt::LeftButton);
    EXPECT_EQ(page(&profile, "stackedWidget_2"), 0);
    EXPECT_EQ(remark->toPlainText(), QStringLiteral("草稿"));

    nim::NimScript::clearCalls();
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(&profile, Qt::Key(key));
        EXPECT_TRUE(profile.isVisible());
    }
    // As a filter the window eats Enter and Return and nothing else.
    remark->installEventFilter(&profile);
    // Moving the cursor to the end means any key that got through would append to the text, so the
    // exact-text checks below are precise.
    remark->moveCursor(QTextCursor::End);
    QTest::keyClick(remark, Qt::Key_Return);
    EXPECT_EQ(remark->toPlainText(), QStringLiteral("草稿"));
    QTest::keyClick(remark, Qt::Key_A);
    EXPECT_EQ(remark->toPlainText(), QStringLiteral("草稿a"));
    remark->removeEventFilter(&profile);
    ASSERT_TRUE(nim::NimScript::waitIdle());
    EXPECT_TRUE(sentAliases().isEmpty());
    QTest::keyClick(&profile, Qt::Key_Escape);
    EXPECT_FALSE(profile.isVisible());
}

// The own picture is fetched from a local HTTP server and stored under the icon directory. Only a
// form for the session's own id does this; another account's form makes no request and writes no
// file.
TEST_F(PersonalDataFormTest, OnlyTheOwnAccountUsesTheOwnPicture)
{
    LoopbackHttpServer http;
    ASSERT_TRUE(http.start());
    // An 8×8 red PNG made in memory. The buffer closes at the end of the block, before the bytes
    // are served.
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    http.serve(QStringLiteral("/me.png"), png);
    User me(7, QStringLiteral("me"), http.url(QStringLiteral("/me.png")));
    me.setIdText(QStringLiteral("7"));
    // Assigning through the User reference replaces only the User part of the session. It gets id
    // 7 and the served picture URL, and keeps its other state.
    static_cast<User &>(*session) = me;

    {
        PersonalDataForm other(QStringLiteral("nocard"));
        QTest::qWait(200);
    }
    EXPECT_EQ(http.requestCount(), 0);
    EXPECT_TRUE(QDir(QStringLiteral("icon")).entryList(QDir::Files).isEmpty());

    PersonalDataForm own(QStringLiteral("7"));
    // The own form writes a file into icon, which the test waits for, and the picture was
    // requested exactly once.
    ASSERT_TRUE(waitUntil([&] { return !QDir(QStringLiteral("icon")).entryList(QDir::Files).isEmpty(); }));
    EXPECT_EQ(http.requestCount(QStringLiteral("/me.png")), 1);
}

} // namespace
