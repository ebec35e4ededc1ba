// The lesson chat on the real stack: the window's services pass its sends to
// the chat-room manager, the scripted IM stand-in carries them to a peer in
// the room, and the peer's messages come back through the relay. Refused
// messages and failed uploads reach the window as acknowledgements.

#include "ClassHallTestSupport.h"

#include "CustomControls/MyTextEdit.h"
#include "IMtool/callback/chatroom_callback.h"
#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/nim_client_chatroom.h"
#include "IMtool/module/nim_client_info.h"
#include "platform/nim/NimClient.h"
#include "platform/nim/NimNosDef.h"
#include "platform/nim/fake/ChatRoomScript.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/nim/service/NimService.h"
#include "support/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <functional>

namespace {

using nim::NimScript;
using nim_chatroom::ChatRoomMessage;
using nim_chatroom::ChatRoomScript;
using nim_chatroom::RoomPeer;
using nim_varorudez::QXChatRoomManager;
using nim_varorudez::QXLoginManager;

// The password shared by all three scripted accounts.
const char *const kPassword = "im-password-1";

// Gives one name per image fragment. Callers only ask whether a name is present, so a fragment
// holding several equal images still passes.
QStringList imageNames(QTextDocument *doc)
{
    QStringList names;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                names << it.fragment().charFormat().toImageFormat().name();
    return names;
}

// A blocking GET: it pumps the event loop until the reply finishes, then returns the body and
// deletes the reply.
QByteArray fetch(const QUrl &url)
{
    QNetworkAccessManager net;
    QNetworkReply *reply = net.get(QNetworkRequest(url));
    pumpUntil([&] { return reply->isFinished(); });
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

class ClassHallChatStackTest : public ClassHallTest
{
protected:
    void SetUp() override
    {
        ClassHallTest::SetUp();
        // The script and the login record are reset, so no account, room or login from an earlier
        // test is left.
        NimScript::reset();
        IMLoginInformation::instance()->setLogin(std::string(), std::string());
        IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusInitial);
        // "me" is the form's own account, shown as 我. The student later logs in as the room's
        // other member.
        nim::UserNameCard me("me");
        me.setName("我");
        nim::UserNameCard student("student");
        student.setName("李同学");
        NimScript::addAccount("me", kPassword, me);
        NimScript::addAccount("student", kPassword, student);
        NimScript::addAccount("teacher", kPassword, nim::UserNameCard("teacher"));
        ChatRoomScript::addRoom(kRoom, "课堂", "teacher");
        QXLoginManager::InitClient();
        QXChatRoomManager::Init();
        // waitIdle waits until the script has nothing left to deliver, so the log-in has finished
        // before the test goes on.
        QXLoginManager::DoLogin("me", kPassword);
        ASSERT_TRUE(NimScript::waitIdle());
        // The form's sends go through the chat-room manager, and its pictures go under the test's
        // own folder.
        services.chatToManager = true;
        services.pictures = path(QStringLiteral("pictures"));
    }
    void TearDown() override
    {
        // Torn down in the reverse order of SetUp.
        QXChatRoomManager::Uninit("");
        QXLoginManager::UninitClient();
        nim::ShutdownService();
        ClassHallTest::TearDown();
    }

    static bool inRoom(const std::string &accid)
    {
        const std::vector<std::string> present = ChatRoomScript::present(kRoom);
        return std::find(present.begin(), present.end(), accid) != present.end();
    }
    // Counts the failure notice lines in the display.
    static int failureLines(ClassHallForm &w)
    {
        return child<MyTextEdit>(w, "textEdit_MessageShow")->toPlainText().count(QStringLiteral("消息发送失败"));
    }
};

TEST_F(ClassHallChatStackTest, TextsAndPicturesBothWaysAndRefusals)
{
    // The student logs in as a PC client and joins the room before the form enters it.
    nim::NimPeer student = NimScript::peer("student", nim::kNIMClientTypePC);
    student.login(kPassword);
    ASSERT_TRUE(NimScript::waitIdle());
    RoomPeer peer(student);
    peer.enterRoom(kRoom);
    ClassHallForm w(record(0, false, 1));
    QXChatRoomManager::Enter(kRoom);
    // Both members must show in the room before any send, so the peer can receive the first
    // message.
    ASSERT_TRUE(pumpUntil([] { return inRoom("me") && inRoom("student"); }));
    ASSERT_TRUE(NimScript::waitIdle());
    MyTextEdit *input = child<MyTextEdit>(w, "textEdit_information");
    MyTextEdit *display = child<MyTextEdit>(w, "textEdit_MessageShow");

    // Typed Chinese text: type 0, UTF-8.
    input->setPlainText(QStringLiteral("老师好，第3题"));
    // waitForMessage matches on msg_type: 0 for the text here, 1 for pictures below.
    w.on_pushButton_send_clicked();
    ASSERT_TRUE(peer.waitForMessage([](const ChatRoomMessage &m) { return m.msg_type == 0; }));
    EXPECT_EQ(peer.receivedMessages().back().msg_attach, std::string("老师好，第3题"));

    // A local picture: type 1, its URL fetches the same bytes.
    const QString file = path(QStringLiteral("pic.png"));
    // The picture is written to disk and inserted into the input by its file URL.
    const QByteArray bytes = pngBytes(QSize(9, 7), Qt::green);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTextCursor c = input->textCursor();
    QTextImageFormat picture;
    picture.setName(QUrl::fromLocalFile(file).toString());
    c.insertImage(picture);
    w.on_pushButton_send_clicked();
    ASSERT_TRUE(peer.waitForMessage([](const ChatRoomMessage &m) { return m.msg_type == 1; }));
    ChatRoomMessage sent;
    for (const ChatRoomMessage &m : peer.receivedMessages())
        if (m.msg_type == 1)
            sent = m;
    nim::IMImage record;
    ASSERT_TRUE(nim::IMImage::Parse(sent.msg_attach, &record));
    // The URL in the attachment is fetched and must give back the exact PNG bytes, which shows the
    // upload stored the file.
    EXPECT_EQ(fetch(QUrl(QString::fromStdString(record.url))), bytes);
    ASSERT_TRUE(NimScript::waitIdle());
    // Pumps events for a fixed 100 ms with a never-true condition, giving any late failure notice
    // time to show.
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(failureLines(w), 0);

    // The peer's picture: shown, and kept under the picture base.
    LoopbackHttpServer http;
    ASSERT_TRUE(http.start());
    const QByteArray theirs = pngBytes(QSize(12, 8), Qt::blue);
    http.serve(QStringLiteral("/theirs.png"), theirs);
    nim::IMImage image;
    // md5 is the lowercase hex MD5 of the served bytes, so the form's check of the download
    // passes.
    image.md5 = QCryptographicHash::hash(theirs, QCryptographicHash::Md5).toHex().toStdString();
    image.ext = ".png";
    image.url = http.url(QStringLiteral("/theirs.png")).toStdString();
    peer.sendRoomMsg(kRoom, 1, image.ToJson());
    // The kept path is pictures/<id>/image/<md5>.png.
    const QString kept = QDir(services.pictures)
                             .filePath(QString::number(services.id) + QStringLiteral("/image/")
                                       + QString::fromStdString(image.md5) + QStringLiteral(".png"));
    EXPECT_TRUE(pumpUntil([&] { return imageNames(display->document()).contains(QUrl::fromLocalFile(kept).toString()); }));
    EXPECT_TRUE(QFileInfo::exists(kept));

    // A flood pause refills the display from the room's history.
    w.slot_MsgTooMuchCallBack(kRoom);
    // The first check runs right after the call, so the display is emptied at once. It is then
    // refilled from history, including the own text and the peer's picture.
    EXPECT_FALSE(display->toPlainText().contains(QStringLiteral("老师好，第3题")));
    EXPECT_TRUE(pumpUntil([&] { return display->toPlainText().contains(QStringLiteral("老师好，第3题")); }));
    EXPECT_TRUE(pumpUntil([&] { return imageNames(display->document()).contains(QUrl::fromLocalFile(kept).toString()); }));

    // A refused text and a failed upload: one notice line each.
    NimScript::setNextResult("nim_chatroom_send_msg", 403);
    // setNextResult makes the next call of that name fail with the given code: 403 refuses this
    // text send, and 500 below fails the picture upload.
    input->setPlainText(QStringLiteral("被拒绝"));
    w.on_pushButton_send_clicked();
    EXPECT_TRUE(pumpUntil([&] { return failureLines(w) == 1; }));
    NimScript::setNextResult("nim_nos_upload", 500);
    w.slot_appendImagePath(file);
    EXPECT_TRUE(pumpUntil([&] { return failureLines(w) == 2; }));
    ASSERT_TRUE(NimScript::waitIdle());
    pumpUntil([] { return false; }, 100);
    // Once the script is idle and more events have run, there are still two lines, one notice per
    // failure.
    EXPECT_EQ(failureLines(w), 2);
    // The refused text never reached the peer, even though the form's log still records the send
    // attempt.
    for (const ChatRoomMessage &m : peer.receivedMessages())
        EXPECT_NE(m.msg_attach, std::string("被拒绝"));
    EXPECT_EQ(log.linesOf("SendTextMsg").back(), "SendTextMsg " + std::to_string(kRoom) + " 被拒绝");
}

} // namespace
