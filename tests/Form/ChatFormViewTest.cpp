// The conversation view and the history panel: escaped messages, own style
// by account, fitted pictures named by their file URL, and the history
// answers from the IM threads.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

#include <atomic>
#include <thread>

#include "ChatFormTestFixture.h"
#include "CustomControls/MyTextEdit.h"
#include "CustomControls/PictureViewer.h"
#include "IMtool/callback/msglog_callback.h"
#include "support/ThreadCpuClock.h"

namespace {

// An empty subclass that only gives these tests their own suite name.
class ChatFormViewTest : public ChatFormFixture
{
};

// A text message from the given account with a nickname built from it, for feeding history answers
// straight to the window; the time defaults to one fixed value.
nim::IMMessage textMsg(const std::string &from, const std::string &body, int64_t time = 1700000000000)
{
    nim::IMMessage m;
    m.from_id = from;
    m.from_nick = from + "-nick";
    m.msg_type = nim::kNIMMessageTypeText;
    m.msg_body = body;
    m.time = time;
    return m;
}

// Keeps the paths it is asked to show instead of opening anything, so a test can check what a
// double click would have displayed.
class RecordingViewer : public PictureViewer
{
public:
    void showImage(const QString &path) override { shown << path; }
    void showViewer() override {}
    QStringList shown;
};

} // namespace

// Markup, a file image tag and a copy of the own-style name line must all come out as literal
// text, while an image tag naming a known face resource becomes a picture, which plain text shows
// as U+FFFC between a and b. A face path that does not exist stays text.
TEST_F(ChatFormViewTest, PeerTextAndNamesShowAsTextAndOnlyKnownEmoticonsAsPictures)
{
    auto chat = openChat();
    const QString smile = QStringLiteral(":/Face/Resources/Face/smile.jpg");
    const QString forged = QStringLiteral("<html><p style = \"color:#0367b1;\">李同学     </p></html>");
    struct Case {
        QString text;
        QString shown;    // in the plain text of the view
        QStringList images;
    };
    const std::vector<Case> table = {
        {QStringLiteral("<b>x</b>"), QStringLiteral("<b>x</b>"), {}},
        {QStringLiteral("<img src=\"file:///etc/passwd\">"), QStringLiteral("<img src=\"file:///etc/passwd\">"), {}},
        {forged, forged, {}},
        {QStringLiteral("a<img src=\"%1\"/>b").arg(smile), QStringLiteral("a\uFFFCb"), {smile}},
        {QStringLiteral("<img src=\":/Face/Resources/Face/nope.jpg\"/>"),
         QStringLiteral("<img src=\":/Face/Resources/Face/nope.jpg\"/>"), {}},
        {QStringLiteral("一\n二  三"), QStringLiteral("一\n二  三"), {}},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.text.toStdString());
        // Cleared each round so the image list and the HTML check see only this case.
        chatView(*chat)->clear();
        ClientProtocol::Msg msg;
        msg.text = c.text;
        // The sender name is markup too and must also appear literally.
        chat->appendTextMsg(QStringLiteral("<i>王</i>"), QStringLiteral("2024-01-02 03:04:05"), msg);
        const QString text = chatText(*chat);
        EXPECT_TRUE(text.contains(c.shown)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("<i>王</i>")));
        EXPECT_TRUE(text.contains(QStringLiteral("2024-01-02 03:04:05")));
        EXPECT_EQ(imageNames(chatView(*chat)), c.images);
        // The own colour only ever as text, never as a style.
        EXPECT_FALSE(chatView(*chat)->toHtml().contains(QStringLiteral("color:#0367b1;\""))) << "never the own style";
    }
    // A time that is no time shows none.
    chatView(*chat)->clear();
    ClientProtocol::Msg msg;
    msg.text = QStringLiteral("x");
    // The time argument is markup, not a time, and none of it may reach the view.
    chat->appendTextMsg(QStringLiteral("n"), QStringLiteral("<b>soon</b>"), msg);
    EXPECT_FALSE(chatText(*chat).contains(QStringLiteral("soon")));
}

TEST_F(ChatFormViewTest, OwnStyleGoesByAccountNotByName)
{
    auto chat = openChat();
    nim::QueryMsglogResult result;
    // Not used until the user's own message is added below, so the callback receives both
    // messages.
    result.list.push_back(textMsg("100001", "friend posing")); // the friend named like the user
    // Named exactly like the user's nickname, yet no own colour appears: the name alone does not
    // pick the style.
    chat->appendTextMsg(QStringLiteral("李同学"), QStringLiteral("2024-01-02 03:04:05"), ClientProtocol::Msg{"x", {}});
    EXPECT_FALSE(chatView(*chat)->toHtml().contains(QStringLiteral("#0367b1")));
    result.list.push_back(textMsg("100002", "mine"));
    // Called directly on the test thread; the message from account 100002 is what brings the own
    // colour in.
    chat->slot_GetMsgLogByP2PCallBack("100001", result, false);
    EXPECT_TRUE(chatView(*chat)->toHtml().contains(QStringLiteral("#0367b1")));
}

TEST_F(ChatFormViewTest, AMegabyteTextShowsWithoutAHang)
{
    auto chat = openChat();
    QString big;
    // Markup and Chinese text repeated until the string first reaches 1024 * 1024 characters.
    while (big.size() < 1024 * 1024)
        big += QStringLiteral("<b>&amp;</b> 文字 ");
    // The window's own work, in this thread's CPU time: a busy machine's
    // waits are no hang.
    const qint64 before = threadCpuMs();
    chat->appendTextMsg(QStringLiteral("王"), QString(), ClientProtocol::Msg{big, {}});
    // The 20000 ms bound only rules out a hang; the text must still come out literal.
    EXPECT_LT(threadCpuMs() - before, 20000);
    EXPECT_TRUE(chatText(*chat).contains(QStringLiteral("<b>&amp;</b> 文字")));
}

TEST_F(ChatFormViewTest, PicturesAreFittedAndNamedByTheirFileUrl)
{
    auto chat = openChat();
    struct Case {
        QSize size;
        QSize shown;
    };
    // Each picture is expected to fit inside 200 by 200 with its proportions kept: 800x400 scales
    // by a quarter to 200x100, 150x300 by two thirds to 100x200, and 120x80 already fits.
    const std::vector<Case> table = {
        {QSize(800, 400), QSize(200, 100)}, {QSize(150, 300), QSize(100, 200)}, {QSize(120, 80), QSize(120, 80)}};
    for (const Case &c : table) {
        const QString file = writePicture(QStringLiteral("p%1x%2.png").arg(c.size.width()).arg(c.size.height()),
                                          c.size.width(), c.size.height());
        chat->appendImageFile(QStringLiteral("王"), QStringLiteral("2024-01-02 03:04:05"), file);
        // The view is not cleared between cases, so the newest picture's name is the last one.
        const QString name = imageNames(chatView(*chat)).last();
        EXPECT_EQ(name, QUrl::fromLocalFile(file).toString());
        EXPECT_EQ(imageSize(chatView(*chat), name), c.shown);
    }
    // A file that is no picture: the name and time lines only.
    const int before = imageNames(chatView(*chat)).size();
    // This file is never written, so nothing loads from it and the image count must not grow.
    chat->appendImageFile(QStringLiteral("王"), QStringLiteral("2024-01-02 03:04:05"), path(QStringLiteral("none.png")));
    EXPECT_EQ(imageNames(chatView(*chat)).size(), before);
}

TEST_F(ChatFormViewTest, APathWithHashBlanksAndChineseSurvivesViewCopyPasteSendAndViewer)
{
    // Blanks, a hash and Chinese in folder and file name: in a file URL the hash must be
    // percent-encoded or the rest would read as a fragment, and imagePathFromName must give back
    // exactly this path.
    QDir().mkpath(path(QStringLiteral("照片 #1")));
    const QString file = writePicture(QStringLiteral("照片 #1/a b#c.png"), 20, 10);
    auto chat = openChat();
    chat->appendImageFile(QStringLiteral("王"), QStringLiteral("2024-01-02 03:04:05"), file);
    const QString name = imageNames(chatView(*chat)).last();
    EXPECT_EQ(MyTextEdit::imagePathFromName(name), file);

    // The viewer opens it on a double click of its line.
    auto *viewer = new RecordingViewer;
    // The factory returns the recording viewer only around the click and is reset to empty right
    // after.
    PictureViewer::setFactory([viewer] { return viewer; });
    QTextEdit *view = chatView(*chat);
    // The cursor at the end sits on the line of the picture just appended, so the double click
    // lands on it.
    view->moveCursor(QTextCursor::End);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect().center());
    PictureViewer::setFactory({});
    EXPECT_EQ(viewer->shown, QStringList{file});
    delete viewer;

    // Copied from the view and pasted into the input, it is sent as the file.
    view->selectAll();
    // The copy goes through the clipboard; the input is cleared first so the paste is all it
    // holds.
    view->copy();
    chatInput(*chat)->clear();
    chatInput(*chat)->paste();
    // Cleared so sent lists only what this click produced; the first entry must be the picture by
    // its original path, not by its URL name.
    nim::NimScript::clearCalls();
    clickChatButton(*chat, "pushButton_send");
    ASSERT_TRUE(nim::NimScript::waitIdle());
    const std::vector<std::string> out = sent();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), "image:" + file.toStdString());
}

TEST_F(ChatFormViewTest, HistoryAnswersFromAnImThreadAreSortedNamedAndFiltered)
{
    auto chat = openChat();
    chatView(*chat)->clear();
    nim::QueryMsglogResult result;
    // Four messages: from the friend, from an account that is neither party, from the user, and
    // one of type 5, which must not show at all.
    result.list.push_back(textMsg("100001", "from the friend"));
    result.list.push_back(textMsg("100099", "from someone else"));
    result.list.push_back(textMsg("100002", "from me"));
    nim::IMMessage custom = textMsg("100001", "custom kind");
    custom.msg_type = 5;
    result.list.push_back(custom);
    result.count = 4;

    // Another conversation's answer, then the local and the online one.
    for (const auto &answer : std::vector<std::pair<std::string, bool>>{{"100009", false}, {"100001", false},
                                                                        {"100001", true}}) {
        // First an answer for another conversation, which must change nothing, then the local and
        // the online answer for the friend; the friend's text still shows only once in the view.
        std::atomic<bool> done{false};
        // Called from a thread of its own, as an IM thread would; done is atomic because it is
        // written there and read on the test thread.
        std::thread im([&] {
            if (answer.second)
                nim_varorudez::MsgLogCallback::OnQueryOnlineMsgCallback(200, answer.first, nim::kNIMSessionTypeP2P, result);
            else
                nim_varorudez::MsgLogCallback::OnQueryMsgCallback(200, answer.first, nim::kNIMSessionTypeP2P, result);
            done = true; // the emit returns once the window has shown the answer
        });
        EXPECT_TRUE(waitUntil([&] { return done.load(); }));
        im.join();
    }
    const QString view = chatText(*chat);
    EXPECT_EQ(view.count(QStringLiteral("from the friend")), 1) << view.toStdString();
    // The friend appears under the remark, the user under the own nickname, and the stranger under
    // the unknown-sender label, which must fall between the friend's text and the stranger's.
    EXPECT_TRUE(view.contains(QStringLiteral("数学王老师")));
    EXPECT_TRUE(view.contains(QStringLiteral("李同学")));
    EXPECT_LT(view.indexOf(QStringLiteral("未知发送者")), view.indexOf(QStringLiteral("from someone else")));
    EXPECT_GT(view.indexOf(QStringLiteral("未知发送者")), view.indexOf(QStringLiteral("from the friend")));
    EXPECT_FALSE(view.contains(QStringLiteral("custom kind")));
    // The panel holds the user's message once, styled with #15a45b and never with the own colour
    // used in the view.
    const QString panel = chatHistory(*chat)->toPlainText();
    EXPECT_EQ(panel.count(QStringLiteral("from me")), 1);
    EXPECT_TRUE(chatHistory(*chat)->toHtml().contains(QStringLiteral("#15a45b")));
    EXPECT_FALSE(chatHistory(*chat)->toHtml().contains(QStringLiteral("#0367b1")));
}

TEST_F(ChatFormViewTest, EachOpeningOfTheHistoryAsksAgainAndTheToggleKeepsItsState)
{
    // Added before the window opens, so its first local page already shows it.
    nim::NimImScript::addHistory("100001", "100002", "旧消息", 1600000000000);
    auto chat = openChat();
    auto *toggle = chat->findChild<QPushButton *>(QStringLiteral("pushButton_history"));
    auto *history = chat->findChild<QWidget *>(QStringLiteral("widget_history"));
    EXPECT_TRUE(chatText(*chat).contains(QStringLiteral("旧消息"))) << "the first 20 are local";

    // Cleared so only the queries of the two openings below are counted.
    nim::NimScript::clearCalls();
    // Each opening asks again and the panel keeps what it had: after round 1 it holds the old
    // message once, after round 2 twice. Round 1 closes the panel with the toggle so round 2 opens
    // it anew.
    for (int round = 1; round <= 2; ++round) {
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_TRUE(history->isVisible());
        ASSERT_TRUE(nim::NimScript::waitIdle());
        EXPECT_TRUE(waitUntil([&] {
            return chatHistory(*chat)->toPlainText().count(QStringLiteral("旧消息")) == round;
        }));
        if (round == 1) {
            QTest::mouseClick(toggle, Qt::LeftButton);
            EXPECT_FALSE(history->isVisible());
        }
    }
    // One online query per opening, each for the friend with a limit of 100, every time and id
    // bound at 0, not reversed and not saved locally.
    const std::vector<Json::Value> queries = argsOf("nim_msglog_query_msg_online_async");
    ASSERT_EQ(queries.size(), 2u);
    for (const Json::Value &q : queries) {
        EXPECT_EQ(q["id"].asString(), "100001");
        EXPECT_EQ(q["to_type"].asInt(), 0);
        EXPECT_EQ(q["limit_count"].asInt(), 100);
        EXPECT_EQ(q["from_time"].asInt64(), 0);
        EXPECT_EQ(q["end_time"].asInt64(), 0);
        EXPECT_EQ(q["end_msg_id"].asInt64(), 0);
        EXPECT_FALSE(q["reverse"].asBool());
        EXPECT_FALSE(q["need_save_to_local"].asBool());
    }

    // The panel's own close leaves the toggle on: its next click turns it
    // off (panel still closed), the one after opens the panel again.
    clickChatButton(*chat, "pushButton_His_close");
    EXPECT_FALSE(history->isVisible());
    EXPECT_TRUE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(history->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(history->isVisible());
}
