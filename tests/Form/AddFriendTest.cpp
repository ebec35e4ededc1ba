// The add-friend dialog against the scripted IM stand-in: a request with the
// verification text, or a remark saved for a friend who is still one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include "Form/AddFriend.h"
#include "IMtool/module/nim_client_friend.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"
#include "platform/nim/NimFriendDef.h"
#include "platform/nim/fake/NimImScript.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/nim/service/NimService.h"

using nim_varorudez::QXFriendManager;

namespace {

// Builds the name card that the scripted IM reports for a fake account.
nim::UserNameCard card(const std::string &accid, const std::string &name)
{
    nim::UserNameCard c(accid);
    c.setName(name);
    return c;
}

// Collects the arguments of every recorded call with this op name, in recorded order, each parsed
// from JSON. Arguments that are not a JSON object come back as an empty object.
std::vector<QJsonObject> argsOf(const std::string &op)
{
    std::vector<QJsonObject> out;
    for (const nim::NimCall &c : nim::NimScript::calls()) {
        if (c.op == op)
            out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(c.args)).object());
    }
    return out;
}

class AddFriendTest : public MainFormTest
{
protected:
    // The logged-in student 100002 is a friend of 100001 under the alias 数学王老师, and 100009 is a
    // stranger. Waiting for one friend row and an idle script, then clearing the calls, leaves
    // each test only its own calls.
    void SetUp() override
    {
        MainFormTest::SetUp();
        nim::NimScript::addAccount("100002", "im-test-secret", card("100002", "李同学"));
        nim::NimScript::addAccount("100001", "pw", card("100001", "王老师"));
        nim::NimScript::addAccount("100009", "pw", card("100009", "陌生人"));
        nim::NimImScript::addFriendship("100002", "100001", "数学王老师");
        useIm(true);
        ASSERT_TRUE(login(QStringLiteral("student")));
        form = makeForm();
        ASSERT_TRUE(waitUntil([&] { return form->friendRows().size() == 1; }));
        ASSERT_TRUE(nim::NimScript::waitIdle());
        nim::NimScript::clearCalls();
    }
    void TearDown() override
    {
        form.reset();
        MainFormTest::TearDown();
    }
    // A dialog for the friend, opened the way its callers open it.
    std::unique_ptr<AddFriend> friendDialog()
    {
        // setIsFriend with the stored profile puts the dialog into remark mode, the way its
        // callers open it for a friend.
        auto dialog = std::make_unique<AddFriend>(QStringLiteral("王老师"), QStringLiteral("100001"));
        const std::optional<nim::FriendProfile> profile = QXFriendManager::FindFriendProfile("100001");
        EXPECT_TRUE(profile.has_value());
        if (profile)
            dialog->setIsFriend(*profile);
        dialog->show();
        return dialog;
    }
    std::unique_ptr<TestMainForm> form;
};

TEST_F(AddFriendTest, RequestSendsThePlainVerificationText)
{
    // The nick contains markup so the test can check it is shown as plain text, not as bold.
    AddFriend dialog(QStringLiteral("<b>陌生人</b>"), QStringLiteral("100009"));
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(386, 347));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("添加好友"));
    auto *nick = dialog.findChild<QLabel *>(QStringLiteral("label_nick"));
    EXPECT_EQ(nick->text(), QStringLiteral("<b>陌生人</b>"));
    EXPECT_EQ(nick->textFormat(), Qt::PlainText);
    auto *text = dialog.findChild<QTextEdit *>(QStringLiteral("textEdit"));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("我是..."));

    // The clipboard takes ownership of the mime data. The pasted HTML must reach the request as
    // plain text alone.
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>你好</b><i>，我是李同学</i>"));
    mime->setText(QStringLiteral("你好，我是李同学"));
    QApplication::clipboard()->setMimeData(mime);
    text->selectAll();
    text->paste();
    dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_remark"))->setText(QStringLiteral("不用"));

    QPointer<AddFriend> alive(&dialog);
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("pushButton_send")), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(nim::NimScript::waitForCall("nim_friend_request"));
    const std::vector<QJsonObject> sent = argsOf("nim_friend_request");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value(QStringLiteral("accid")).toString(), QStringLiteral("100009"));
    // In request mode only nim_friend_request is sent. The remark typed in this mode is not saved
    // as an update.
    EXPECT_EQ(sent[0].value(QStringLiteral("verify_type")).toInt(), 2);
    EXPECT_EQ(sent[0].value(QStringLiteral("msg")).toString(), QStringLiteral("你好，我是李同学"));
    EXPECT_TRUE(argsOf("nim_friend_update").empty());
    // Flushes pending deferred deletes. If the click had scheduled a deleteLater, the QPointer
    // would now be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive.isNull()) << "closing only hides";
}

TEST_F(AddFriendTest, RemarkModeSavesOnlyANonEmptyRemarkOfAFriend)
{
    const struct {
        QString typed;
        // An empty remark sends no update. A non-empty one is sent as the alias.
        bool sent;
    } cases[] = {{QString(), false}, {QStringLiteral("王老师（数学）"), true}};
    for (const auto &c : cases) {
        nim::NimScript::clearCalls();
        auto dialog = friendDialog();
        auto *remark = dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_remark"));
        // The remark field starts with the friend's current alias.
        EXPECT_EQ(remark->text(), QStringLiteral("数学王老师"));
        EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("label_4"))->text(),
                  QStringLiteral("已经是你的好友,在你的好友列表中"));
        EXPECT_EQ(dialog->findChild<QPushButton *>(QStringLiteral("pushButton_send"))->text(), QStringLiteral("保存"));
        remark->setText(c.typed);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pushButton_send")), Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible());
        ASSERT_TRUE(nim::NimScript::waitIdle());
        const std::vector<QJsonObject> updates = argsOf("nim_friend_update");
        ASSERT_EQ(updates.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(updates[0].value(QStringLiteral("info")).toObject().value(QStringLiteral("alias")).toString(),
                      c.typed);
        }
        EXPECT_TRUE(argsOf("nim_friend_request").empty());
    }
}

TEST_F(AddFriendTest, AFriendGoneWhileOpenGetsNoRemark)
{
    auto dialog = friendDialog();
    // Deleting the friendship while the dialog is open means saving then finds no friend, so no
    // update is sent, but the dialog still hides.
    nim::NimImScript::friendChange(nim::FriendChangeEvent::Delete("100001"));
    ASSERT_TRUE(waitUntil([] { return !QXFriendManager::FindFriendProfile("100001"); }));
    nim::NimScript::clearCalls();
    dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_remark"))->setText(QStringLiteral("走了"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pushButton_send")), Qt::LeftButton);
    ASSERT_TRUE(nim::NimScript::waitIdle());
    EXPECT_TRUE(argsOf("nim_friend_update").empty());
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(AddFriendTest, CancelHidesAndTheGroupRowKeepsItsPlace)
{
    AddFriend dialog(QStringLiteral("陌生人"), QStringLiteral("100009"));
    dialog.show();
    // Both group widgets start hidden.
    EXPECT_FALSE(dialog.findChild<QComboBox *>(QStringLiteral("comboBox"))->isVisible());
    EXPECT_FALSE(dialog.findChild<QLabel *>(QStringLiteral("label_6"))->isVisible());
    AddFriend withGroups(QStringLiteral("陌生人"), QStringLiteral("100009"));
    withGroups.show();
    withGroups.findChild<QComboBox *>(QStringLiteral("comboBox"))->show();
    withGroups.findChild<QLabel *>(QStringLiteral("label_6"))->show();
    QApplication::processEvents();
    // Showing the group combo box and its label must not move the remark row. Both dialogs need
    // the same geometry for it.
    EXPECT_EQ(dialog.findChild<QWidget *>(QStringLiteral("widget_remark"))->geometry(),
              withGroups.findChild<QWidget *>(QStringLiteral("widget_remark"))->geometry());

    QPointer<AddFriend> alive(&dialog);
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("pushButton_cancel")), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    // Flushing deferred deletes proves that cancel only hides the dialog and does not delete it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive.isNull());
    ASSERT_TRUE(nim::NimScript::waitIdle());
    EXPECT_TRUE(argsOf("nim_friend_request").empty());
}

} // namespace
