// Composing and sending: the walk over the input's pictures, emoticons and
// text, the send keys, the emoticon popup, screenshots and failed sends.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTextCursor>

#include "ChatFormTestFixture.h"
#include "Chat/FullScreenPixmap.h"
#include "Form/FaceForm.h"

namespace {

// An emoticon goes out as a tag naming this resource path inside the text, never as a picture
// message.
const QString kSmile = QStringLiteral(":/Face/Resources/Face/smile.jpg");

// For example, tag(kSmile) gives <img src=":/Face/Resources/Face/smile.jpg"/>.
std::string tag(const QString &path)
{
    return QStringLiteral("<img src=\"%1\"/>").arg(path).toStdString();
}

// Builds inputs part by part and sends them. sent() and argsOf() read the calls recorded by the
// scripted service.
class ChatFormSendTest : public ChatFormFixture
{
protected:
    // The input built part by part: "t:<text>", "e:<emoticon path>" or
    // "p:<file path>" (an image named by its file URL, as a pasted picture).
    static void compose(ChatForm &chat, const QStringList &parts)
    {
        QTextEdit *input = chatInput(chat);
        input->clear();
        for (const QString &part : parts) {
            QTextCursor cursor = input->textCursor();
            cursor.movePosition(QTextCursor::End);
            // Drops the two-character prefix, so "t:甲" gives "甲".
            const QString value = part.mid(2);
            if (part.startsWith(QLatin1String("t:"))) {
                cursor.insertText(value);
            } else {
                QTextImageFormat image;
                // Emoticons are named by their resource path and pictures by their file URL, as a
                // paste would name them.
                image.setName(part.startsWith(QLatin1String("e:")) ? value : QUrl::fromLocalFile(value).toString());
                cursor.insertImage(image);
            }
            // The cursor is set back so the next part goes after this one.
            input->setTextCursor(cursor);
        }
    }
    // Clears the recorded calls so that sent() sees only this send. It waits for the service to go
    // idle, then handles events so the echo is in the view.
    std::vector<std::string> sendAndWait(ChatForm &chat)
    {
        nim::NimScript::clearCalls();
        clickChatButton(chat, "pushButton_send");
        EXPECT_TRUE(nim::NimScript::waitIdle());
        QCoreApplication::processEvents();
        return sent();
    }
};

} // namespace

// Pictures go out one message each, in input order, before one text message. Emoticons become
// tags, and text on both sides of a dropped non-picture file is joined. Capital suffixes and paths
// over 600 bytes are accepted, blanks are sent, and an empty input sends nothing. The input is
// emptied each time.
TEST_F(ChatFormSendTest, TheWalkSendsPicturesInOrderThenOneTextWithEmoticonTags)
{
    auto chat = openChat();
    const QString png = writePicture(QStringLiteral("a.png"), 30, 20);
    const QString capital = writePicture(QStringLiteral("B.PNG"), 10, 10);
    const QString txt = path(QStringLiteral("notes.txt"));
    QFile(txt).open(QIODevice::WriteOnly);
    QString longDir = workDir();
    // Adds 40-character folders until the path passes 600 UTF-8 bytes, to check that a path this
    // long is sent whole.
    while (longDir.toUtf8().size() < 600)
        longDir += QStringLiteral("/") + QString(40, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(longDir));
    const QString longPath = longDir + QStringLiteral("/long.png");
    ASSERT_TRUE(QFile::copy(png, longPath));
    ASSERT_GT(longPath.toUtf8().size(), 600);

    struct Case {
        const char *what;
        QStringList input;
        std::vector<std::string> sent;
        int echoedImages; // pictures and emoticons the echo shows
    };
    const std::vector<Case> table = {
        {"word emoticon word", {"t:甲", "e:" + kSmile, "t:乙"}, {"text:甲" + tag(kSmile) + "乙"}, 1},
        {"picture emoticon word", {"p:" + png, "e:" + kSmile, "t:好"},
         {"image:" + png.toStdString(), "text:" + tag(kSmile) + "好"}, 2},
        {"a lone picture", {"p:" + png}, {"image:" + png.toStdString()}, 1},
        {"capital suffix", {"p:" + capital}, {"image:" + capital.toStdString()}, 1},
        {"no picture file", {"t:x", "p:" + txt, "t:y"}, {"text:xy"}, 0},
        {"two emoticons side by side", {"e:" + kSmile, "e:" + kSmile}, {"text:" + tag(kSmile) + tag(kSmile)}, 2},
        {"two pictures side by side", {"p:" + png, "p:" + png},
         {"image:" + png.toStdString(), "image:" + png.toStdString()}, 2},
        {"a long path", {"p:" + longPath}, {"image:" + longPath.toStdString()}, 1},
        {"blanks count", {"t:  "}, {"text:  "}, 0},
        {"nothing", {}, {}, 0},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        compose(*chat, c.input);
        const int before = imageNames(chatView(*chat)).size();
        EXPECT_EQ(sendAndWait(*chat), c.sent);
        EXPECT_TRUE(chatInput(*chat)->toPlainText().isEmpty());
        for (const std::string &s : c.sent)
            EXPECT_EQ(QString::fromStdString(s).indexOf(QChar::ObjectReplacementCharacter), -1);
        // The echo draws pictures and emoticons alike, so "picture emoticon word" adds two.
        EXPECT_EQ(imageNames(chatView(*chat)).size() - before, c.echoedImages);
    }
    EXPECT_EQ(chatCount(*chat, QStringLiteral("消息发送失败")), 0);
}

// Each client_msg_id is 36 characters and differs from the last. The own echo shows in send order,
// under the user's name and in the colour #0367b1.
TEST_F(ChatFormSendTest, EachTextGetsAFreshClientIdAndTheEchoComesFirst)
{
    auto chat = openChat();
    compose(*chat, {"t:一"});
    sendAndWait(*chat);
    // After clearCalls, the one recorded send is at index 0.
    const std::string first = argsOf("nim_talk_send_msg").at(0)["msg"]["client_msg_id"].asString();
    compose(*chat, {"t:二"});
    sendAndWait(*chat);
    const std::string second = argsOf("nim_talk_send_msg").at(0)["msg"]["client_msg_id"].asString();
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(second.size(), 36u);
    EXPECT_NE(first, second);
    const QString text = chatText(*chat);
    EXPECT_LT(text.indexOf(QStringLiteral("一")), text.indexOf(QStringLiteral("二")));
    EXPECT_TRUE(text.contains(QStringLiteral("李同学")));
    EXPECT_TRUE(chatView(*chat)->toHtml().contains(QStringLiteral("#0367b1"))) << "own style";
}

TEST_F(ChatFormSendTest, SendKeysFollowTheWindowsMode)
{
    struct Case {
        bool enterSends;
        Qt::KeyboardModifiers modifiers;
        QString input;
        bool atStart; // cursor at the start of the input
        std::vector<std::string> sent;
        QString after;
    };
    const QString ls(QChar::LineSeparator);
    // In Enter mode, plain Return sends the text with a trailing newline. Blanks are not sent and
    // keep the newline. Ctrl+Return adds a newline at the end even with the cursor at the start,
    // and Shift+Return is expected to give "\nab\n". In Ctrl mode, Return only adds a newline, and
    // Ctrl+Return sends the text without one, blanks included.
    const std::vector<Case> table = {
        {true, Qt::NoModifier, "ab", false, {"text:ab\n"}, ""},
        {true, Qt::NoModifier, "  ", false, {}, "  \n"},
        {true, Qt::ControlModifier, "ab", true, {}, "ab\n"},
        {true, Qt::ShiftModifier, "ab", true, {}, "\nab\n"},
        {false, Qt::NoModifier, "ab", false, {}, "ab\n"},
        {false, Qt::ControlModifier, "ab", false, {"text:ab"}, ""},
        {false, Qt::ControlModifier, "  ", false, {"text:  "}, ""},
    };
    auto chat = openChat();
    for (const Case &c : table) {
        SCOPED_TRACE(std::to_string(c.enterSends) + " " + std::to_string(int(c.modifiers)) + " " + c.input.toStdString());
        chat->setEnterSends(c.enterSends);
        QTextEdit *input = chatInput(*chat);
        input->setPlainText(c.input);
        input->moveCursor(c.atStart ? QTextCursor::Start : QTextCursor::End);
        nim::NimScript::clearCalls();
        QTest::keyClick(input, Qt::Key_Return, c.modifiers);
        ASSERT_TRUE(nim::NimScript::waitIdle());
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(input->toPlainText(), c.after);
    }
}

// A second click replaces the popup, and the old one goes on the next deferred delete. The new
// popup sits where facePopupPos puts it, from the button's global point, the popup's size, the
// window's geometry and the content's width. A pick enters the input as an image named by the
// resource path.
TEST_F(ChatFormSendTest, TheEmoticonPopupIsReplacedAndItsPickGoesIntoTheInput)
{
    auto chat = openChat();
    clickChatButton(*chat, "pushButton_face");
    QPointer<FaceForm> first = chat->faceWindow();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    clickChatButton(*chat, "pushButton_face");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    QPointer<FaceForm> second = chat->faceWindow();
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(second->pos(), facePopupPos(chat->findChild<QWidget *>(QStringLiteral("pushButton_face"))->mapToGlobal(QPoint()),
                                          second->size(), chat->geometry(),
                                          chat->findChild<QWidget *>(QStringLiteral("widget_content"))->width()));
    second->slot_imagePath(kSmile);
    EXPECT_EQ(imageNames(chatInput(*chat)), QStringList{kSmile});
    EXPECT_EQ(sendAndWait(*chat), std::vector<std::string>{"text:" + tag(kSmile)});
    chat.reset();
    // No deferred delete is flushed here, so the popup must end with the window itself.
    EXPECT_TRUE(second.isNull());
}

// The overlay covers the primary screen's virtual size, and slot_quit closes it. A saved shot is
// then sent and echoed at once as one picture, while the draft stays in the input.
TEST_F(ChatFormSendTest, AScreenshotIsEchoedAndSentAtOnceAndTheInputStays)
{
    auto chat = openChat();
    // The button freezes the desktop into the overlay, sized to the desktop.
    clickChatButton(*chat, "pushButton_cut");
    FullScreenPixmap *overlay = chat->screenshotOverlay();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->size(), QGuiApplication::primaryScreen()->virtualSize());
    overlay->slot_quit();
    const QString shot = writePicture(QStringLiteral("QXimage20240101000000.png"), 40, 30);
    compose(*chat, {"t:草稿"});
    nim::NimScript::clearCalls();
    // Emitted by hand with a file the test wrote, in place of a real capture.
    emit chat->screenshotOverlay()->signal_saveImagePath(shot);
    ASSERT_TRUE(nim::NimScript::waitIdle());
    EXPECT_EQ(sent(), std::vector<std::string>{"image:" + shot.toStdString()});
    EXPECT_EQ(chatInput(*chat)->toPlainText(), QStringLiteral("草稿"));
    EXPECT_EQ(imageNames(chatView(*chat)), QStringList{QUrl::fromLocalFile(shot).toString()});
}

TEST_F(ChatFormSendTest, RefusedSendsEachGiveOneFailureLine)
{
    auto chat = openChat();
    const QString png = writePicture(QStringLiteral("ok.png"), 8, 8);
    const QString broken = path(QStringLiteral("broken.png"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    // A 9000x2 picture, which this test expects to be refused as too large before any call to the
    // service.
    const QString huge = writePicture(QStringLiteral("huge.png"), 9000, 2);

    struct Case {
        const char *what;
        int code; // scripted result of the send, 0 for none
        QStringList input;
        bool reachesService;
    };
    const std::vector<Case> table = {
        {"refused text", 408, {"t:丢了"}, true},
        {"refused picture", 408, {"p:" + png}, true},
        {"unreadable picture", 0, {"p:" + broken}, false},
        {"picture too large", 0, {"p:" + huge}, false},
    };
    int failures = 0;
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        if (c.code)
            nim::NimScript::setNextResult("nim_talk_send_msg", c.code);
        compose(*chat, c.input);
        EXPECT_EQ(sendAndWait(*chat).size(), c.reachesService ? 1u : 0u);
        ++failures;
        // Failures from the service come with its asynchronous answer, so the test polls until
        // exactly one more failure line is shown.
        EXPECT_TRUE(waitUntil([&] { return chatCount(*chat, QStringLiteral("消息发送失败")) == failures; }));
    }
    // A success adds nothing; neither does an answer to another window's send.
    compose(*chat, {"t:好了"});
    sendAndWait(*chat);
    nim::SendMessageArc other;
    other.client_msg_id = "not-ours";
    other.rescode = 408;
    // An answer with an id this window never sent must be ignored, even with a failing code.
    chat->slot_sendAck(other);
    QCoreApplication::processEvents();
    EXPECT_EQ(chatCount(*chat, QStringLiteral("消息发送失败")), failures);
}
