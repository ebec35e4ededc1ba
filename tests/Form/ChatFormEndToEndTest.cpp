// The chat window on the real road: opened from the main window's friend
// row, talking through the IM layer and the scripted IM service to a peer
// whose pictures come from the service's file host on 127.0.0.1.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "ChatFormTestFixture.h"
#include "Chat/ChatPictureStore.h"
#include "Form/FaceForm.h"
#include "Form/FriendsItem.h"
#include "MainFormTestSupport.h"

namespace {

nim::UserNameCard card(const std::string &accid, const std::string &name)
{
    nim::UserNameCard c(accid);
    c.setName(name);
    return c;
}

QByteArray fetch(const QString &url)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kEventDeadlineMs, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    delete reply;
    return body;
}

class ChatFormEndToEndTest : public MainFormTest
{
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        nim::NimScript::addAccount("100002", "im-test-secret", card("100002", "李同学"));
        nim::NimScript::addAccount("100001", "pw", card("100001", "王老师"));
        nim::NimImScript::addFriendship("100002", "100001", "数学王老师");
        useIm(true);
        ASSERT_TRUE(login(QStringLiteral("student")));
    }

    // The peer's messages of one type that reached its inbox.
    static std::vector<nim::IMMessage> received(const nim::NimPeer &peer, int type)
    {
        std::vector<nim::IMMessage> out;
        for (const nim::NimInboxEntry &e : peer.inbox()) {
            nim::IMMessage m;
            if (e.kind == "nim_talk_reg_receive_cb" && nim::IMMessage::Parse(e.json, &m) && m.msg_type == type)
                out.push_back(m);
        }
        return out;
    }
};

} // namespace

TEST_F(ChatFormEndToEndTest, AConversationWithAPeerThroughTheMainWindow)
{
    auto form = makeForm();
    ASSERT_TRUE(waitUntil([&] { return form->friendRows().size() == 1; }));
    nim::NimPeer teacher = nim::NimScript::peer("100001", nim::kNIMClientTypePC);
    teacher.login("pw");
    ASSERT_TRUE(teacher.waitForKind("nim_client_login"));

    // A double click opens one window; a second brings the same one back.
    FriendsItem *row = form->friendRows().at(0);
    QTest::mouseDClick(row, Qt::LeftButton);
    QPointer<ChatForm> chat = form->chatWindow(QStringLiteral("100001"));
    ASSERT_FALSE(chat.isNull());
    QTest::mouseDClick(row, Qt::LeftButton);
    EXPECT_EQ(form->chatWindow(QStringLiteral("100001")), chat.data());
    EXPECT_TRUE(chat->isVisible());

    // The peer's text and picture appear; the picture is stored once.
    teacher.sendText("100002", "你好 <b>同学</b>");
    ASSERT_TRUE(waitUntil([&] { return chatText(*chat).contains(QStringLiteral("你好 <b>同学</b>")); }));
    QImage red(30, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(path(QStringLiteral("peer.png"))));
    teacher.sendImage("100002", path(QStringLiteral("peer.png")).toStdString());
    ASSERT_TRUE(waitUntil([&] { return imageNames(chatView(*chat)).size() == 1; }));
    EXPECT_TRUE(imageNames(chatView(*chat)).at(0).contains(QStringLiteral("/100002/image/")));

    // Chinese with an emoticon reaches the peer as one UTF-8 text.
    clickChatButton(*chat, "pushButton_face");
    ASSERT_NE(chat->faceWindow(), nullptr);
    chatInput(*chat)->insertPlainText(QStringLiteral("老师好"));
    chat->faceWindow()->slot_imagePath(QStringLiteral(":/Face/Resources/Face/smile.jpg"));
    chatInput(*chat)->insertPlainText(QStringLiteral("！"));
    clickChatButton(*chat, "pushButton_send");
    const std::string expected = "老师好<img src=\":/Face/Resources/Face/smile.jpg\"/>！";
    ASSERT_TRUE(teacher.waitFor([&](const nim::NimInboxEntry &) { return !received(teacher, 0).empty(); },
                                kEventDeadlineMs));
    EXPECT_EQ(received(teacher, 0).back().msg_body, expected);

    // A pasted picture goes out as a picture whose URL serves its bytes.
    QImage blue(12, 12, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    const QString pasted = path(QStringLiteral("pasted.png"));
    ASSERT_TRUE(blue.save(pasted));
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<img src=\"%1\"/>").arg(QUrl::fromLocalFile(pasted).toString()));
    QGuiApplication::clipboard()->setMimeData(mime);
    chatInput(*chat)->paste();
    clickChatButton(*chat, "pushButton_send");
    ASSERT_TRUE(teacher.waitFor([&](const nim::NimInboxEntry &) { return !received(teacher, 1).empty(); },
                                kEventDeadlineMs));
    nim::IMImage image;
    ASSERT_TRUE(nim::IMImage::Parse(received(teacher, 1).back().msg_attach, &image));
    QFile file(pasted);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetch(QString::fromStdString(image.url)), file.readAll());
    EXPECT_EQ(received(teacher, 0).size(), 1u) << "no text message for a lone picture";

    // The history answers while the profile window is open.
    chat->slot_showPersonDate();
    ASSERT_NE(chat->profileWindow(), nullptr);
    clickChatButton(*chat, "pushButton_history");
    ASSERT_TRUE(waitUntil([&] { return chatHistory(*chat)->toPlainText().contains(QStringLiteral("老师好")); }));
    EXPECT_TRUE(chatHistory(*chat)->toPlainText().contains(QStringLiteral("你好 <b>同学</b>")));

    // The close button takes the window out of the main window, which
    // deletes it.
    clickChatButton(*chat, "pushButton_close");
    EXPECT_EQ(form->chatWindow(QStringLiteral("100001")), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(chat.isNull());
}
