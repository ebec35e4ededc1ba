// Received pictures: found in the user's picture folder, else downloaded
// once within limits, checked against their MD5 and stored there.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "ChatFormTestFixture.h"
#include "Chat/ChatPictureStore.h"
#include "support/LoopbackHttpServer.h"

namespace {

// A 1x1 GIF.
const QByteArray kGif = QByteArray::fromHex("474946383961010001008000" "00ffffff00000021f90401000000002c"
                                            "00000000010001000002024401003b");

// Lower-case hex, the form the store names files by. One test passes it upper-cased to check that
// the lookup ignores case.
QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A small JPEG made in memory, served with its content type so that a download's suffix comes from
// the message.
QByteArray jpegBytes()
{
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return buffer.data();
}

// Builds an image message whose attachment is IMImage JSON with the given md5, ext and url.
// Callers that add two otherwise equal messages give them distinct times.
nim::IMMessage pictureMsg(const std::string &from, const QString &md5, const QString &ext, const QString &url,
                          int64_t time = 1700000000000)
{
    nim::IMMessage m;
    m.from_id = from;
    m.from_nick = "nick";
    m.msg_type = nim::kNIMMessageTypeImage;
    m.time = time;
    nim::IMImage image;
    image.md5 = md5.toStdString();
    image.ext = ext.toStdString();
    image.url = url.toStdString();
    m.msg_attach = image.ToJson();
    return m;
}

// Starts a loopback HTTP server for each test. A failed start stops SetUp before the test body
// runs.
class ChatFormPicturesTest : public ChatFormFixture
{
protected:
    void SetUp() override
    {
        ChatFormFixture::SetUp();
        ASSERT_TRUE(http.start());
    }
    // The path the store of the logged-in account 100002 uses for a picture of this md5 and
    // suffix, used both to seed files and to check them.
    static QString stored(const QString &md5, const QString &ext)
    {
        return ChatPictureStore(QStringLiteral("100002")).fileFor(md5, ext);
    }
    // Counts the image resources in the chat view, which is how a shown picture is detected.
    int shown(const ChatForm &chat) const { return imageNames(chatView(chat)).size(); }

    LoopbackHttpServer http;
};

} // namespace

// The file is seeded under its md5 name, so the message shows that local file even though the URL
// is also served.
TEST_F(ChatFormPicturesTest, AStoredPictureShowsWithoutARequestInTheViewOrThePanel)
{
    auto chat = openChat();
    const QByteArray png = pngBytes(QSize(300, 150), Qt::green);
    const QString md5 = md5Of(png);
    const QString file = stored(md5, QStringLiteral(".png"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png);
    f.close();
    http.serve(QStringLiteral("/p.png"), png);

    chat->appendImageMsg(QStringLiteral("王老师"), pictureMsg("100001", md5, ".png", http.url("/p.png")), false);
    ASSERT_EQ(imageNames(chatView(*chat)), QStringList{QUrl::fromLocalFile(file).toString()});
    // A 300x150 picture is drawn at 200x100, keeping its 2:1 shape.
    EXPECT_EQ(imageSize(chatView(*chat), imageNames(chatView(*chat)).at(0)), QSize(200, 100));
    nim::QueryMsglogResult result;
    // The panel gets the md5 upper-cased and a suffix without a dot in capitals, and it must still
    // find the same file without any request.
    result.list.push_back(pictureMsg("100001", md5.toUpper(), "PNG", http.url("/p.png")));
    chat->slot_GetMsgLogByP2PCallBack("100001", result, true);
    EXPECT_EQ(imageNames(chatHistory(*chat)), QStringList{QUrl::fromLocalFile(file).toString()});
    EXPECT_EQ(http.requestCount(), 0);
    EXPECT_EQ(chat->pendingDownloads(), 0);
}

// Each row serves something and names the file that must be stored, if any. The GIF row expects a
// .png name and a PNG-format file, so a GIF is stored re-encoded. A suffix given without a dot
// still gives ".jpg". A 404, a text body, a body whose md5 differs from the claim, an oversized
// body and a stalled transfer store nothing and show nothing.
TEST_F(ChatFormPicturesTest, DownloadsAreStoredOnlyWhenTheyAreThePictureTheyClaim)
{
    const QByteArray png = pngBytes(QSize(40, 20), Qt::red);
    const QByteArray jpeg = jpegBytes();
    const QByteArray text("hello, not a picture");
    QByteArray big = png;
    // 11 MiB of filler after a valid PNG puts the body over the download cap while it still begins
    // as a picture.
    big.append(QByteArray(11 * 1024 * 1024, 'x'));
    http.serve(QStringLiteral("/png"), png);
    http.serve(QStringLiteral("/gif"), kGif, "image/gif");
    http.serve(QStringLiteral("/jpg"), jpeg, "image/jpeg");
    http.serve(QStringLiteral("/text"), text, "text/plain");
    http.serve(QStringLiteral("/big"), big);
    // The server takes this request and never answers, so only the window's timeout can end it.
    http.stall(QStringLiteral("/stall"));

    struct Case {
        const char *what;
        QString path;
        QString md5;
        QString ext;
        QString file; // the stored file's name, empty when nothing may be stored
    };
    // The 404 row's md5 has its first digit changed so its file name cannot be the one the png row
    // already stored.
    const std::vector<Case> table = {
        {"png", "/png", md5Of(png), ".png", md5Of(png) + ".png"},
        {"gif as png", "/gif", md5Of(kGif), "gif", md5Of(kGif) + ".png"},
        {"jpg without a dot", "/jpg", md5Of(jpeg), "jpg", md5Of(jpeg) + ".jpg"},
        {"404", "/missing", md5Of(png).replace(0, 1, "f"), ".png", {}},
        {"not a picture", "/text", md5Of(text), ".png", {}},
        {"md5 mismatch", "/png", md5Of(text), ".png", {}},
        {"over the cap", "/big", md5Of(big), ".png", {}},
        {"stalled", "/stall", md5Of("stall"), ".png", {}},
    };
    auto chat = openChat();
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        // Only the stalled transfer is meant to meet the window's deadline; the
        // others get one that a slow machine cannot reach, so that each is
        // judged by what it carries.
        chat->setDownloadTimeoutMs(c.path == QLatin1String("/stall") ? 500 : kEventDeadlineMs);
        const int before = shown(*chat);
        chat->appendImageMsg(QStringLiteral("王老师"), pictureMsg("100001", c.md5, c.ext, http.url(c.path)), false);
        // The download starts at once and nothing is shown until it ends, so exactly one is
        // pending.
        EXPECT_EQ(chat->pendingDownloads(), 1);
        // Waits for the end whether the download succeeded or was refused.
        ASSERT_TRUE(waitUntil([&] { return chat->pendingDownloads() == 0; }));
        const QString file = stored(c.md5, c.ext);
        if (c.file.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(file));
            EXPECT_EQ(shown(*chat), before);
            continue;
        }
        EXPECT_EQ(QFileInfo(file).fileName(), c.file);
        ASSERT_TRUE(QFileInfo::exists(file));
        EXPECT_EQ(shown(*chat), before + 1);
        EXPECT_EQ(imageNames(chatView(*chat)).last(), QUrl::fromLocalFile(file).toString());
        if (QFileInfo(file).suffix() == QLatin1String("png")) {
            EXPECT_EQ(QImageReader(file).format(), QByteArray("png"));
        }
    }
    // Only the three accepted rows left files, and no refusal left a partial one.
    EXPECT_EQ(QDir(ChatPictureStore(QStringLiteral("100002")).folder()).entryList(QDir::Files).size(), 3);
}

// Both requests are held by the server, so both are in flight together. Each reaches the server,
// and after release each picture shows once under its own sender's line.
TEST_F(ChatFormPicturesTest, TwoPicturesOfOneUrlInFlightBothShow)
{
    const QByteArray png = pngBytes(QSize(10, 10), Qt::red);
    http.serve(QStringLiteral("/same"), png);
    http.hold(QStringLiteral("/same"));
    auto chat = openChat();
    chat->appendImageMsg(QStringLiteral("甲"), pictureMsg("100001", md5Of(png), ".png", http.url("/same"), 1), false);
    chat->appendImageMsg(QStringLiteral("乙"), pictureMsg("100001", md5Of(png), ".png", http.url("/same"), 2), false);
    EXPECT_EQ(chat->pendingDownloads(), 2);
    // Release only after both requests have arrived, so they truly overlap.
    ASSERT_TRUE(waitUntil([&] { return http.requestCount(QStringLiteral("/same")) == 2; }));
    http.release(QStringLiteral("/same"));
    ASSERT_TRUE(waitUntil([&] { return chat->pendingDownloads() == 0; }));
    EXPECT_EQ(shown(*chat), 2);
    EXPECT_EQ(chatCount(*chat, QStringLiteral("甲")), 1);
    EXPECT_EQ(chatCount(*chat, QStringLiteral("乙")), 1);
}

// Each row still adds the sender's line, but shows no picture and starts no download: file, qrc
// and data URLs, an md5 holding a path, a suffix that is not a picture, an attachment that is not
// JSON, and a local path on a friend's message.
TEST_F(ChatFormPicturesTest, RefusedAttachmentsShowTheLinesOnlyAndAskNothing)
{
    const QByteArray png = pngBytes(QSize(10, 10), Qt::red);
    const QString md5 = md5Of(png);
    const QString local = writePicture(QStringLiteral("mine.png"), 12, 12);
    http.serve(QStringLiteral("/ok"), png);
    auto chat = openChat();

    struct Case {
        const char *what;
        nim::IMMessage msg;
    };
    nim::IMMessage notJson = pictureMsg("100001", md5, ".png", http.url("/ok"));
    notJson.msg_attach = "not json";
    nim::IMMessage friendsPath = pictureMsg("100001", md5, ".png", QStringLiteral("file:///etc/passwd"));
    // A friend's message naming a file on this machine must not make that file appear.
    friendsPath.local_res_path = local.toStdString();
    const std::vector<Case> table = {
        {"file url", pictureMsg("100001", md5, ".png", QStringLiteral("file:///etc/passwd"))},
        {"qrc url", pictureMsg("100001", md5, ".png", QStringLiteral("qrc:/Face/Resources/Face/smile.jpg"))},
        {"data url", pictureMsg("100001", md5, ".png", QStringLiteral("data:image/png;base64,") + png.toBase64())},
        {"traversal md5", pictureMsg("100001", QStringLiteral("../../x"), ".png", http.url("/ok"))},
        {"other suffix", pictureMsg("100001", md5, ".txt", http.url("/ok"))},
        {"attachment not json", notJson},
        {"a friend's local path", friendsPath},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        const int names = chatCount(*chat, QStringLiteral("王老师"));
        chat->appendImageMsg(QStringLiteral("王老师"), c.msg, false);
        EXPECT_EQ(chat->pendingDownloads(), 0);
        EXPECT_EQ(chatCount(*chat, QStringLiteral("王老师")), names + 1);
    }
    EXPECT_EQ(shown(*chat), 0);
    EXPECT_EQ(http.requestCount(), 0);

    // The user's own message may name the file it was sent from.
    nim::IMMessage own = pictureMsg("100002", md5, ".png", http.url("/ok"));
    own.local_res_path = local.toStdString();
    chat->appendImageMsg(QStringLiteral("李同学"), own, false);
    EXPECT_EQ(imageNames(chatView(*chat)), QStringList{QUrl::fromLocalFile(local).toString()});
    EXPECT_EQ(http.requestCount(), 0);
}

TEST_F(ChatFormPicturesTest, AWindowClosedWithDownloadsRunningLeavesNothingBehind)
{
    const QByteArray png = pngBytes(QSize(10, 10), Qt::red);
    http.serve(QStringLiteral("/slow"), png);
    http.hold(QStringLiteral("/slow"));
    auto chat = openChat();
    chat->appendImageMsg(QStringLiteral("甲"), pictureMsg("100001", md5Of(png), ".png", http.url("/slow")), false);
    // The second append passes true as its last argument, so both kinds of append are in flight
    // when the window goes.
    chat->appendImageMsg(QStringLiteral("甲"), pictureMsg("100001", md5Of(png), ".png", http.url("/slow")), true);
    ASSERT_TRUE(waitUntil([&] { return http.requestCount(QStringLiteral("/slow")) == 2; }));
    chat.reset();
    http.release(QStringLiteral("/slow"));
    // Twenty rounds of up to 10 ms give the released replies time to land after the window is
    // gone.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // No file means replies arriving after the window's end were dropped.
    EXPECT_FALSE(QFileInfo::exists(stored(md5Of(png), ".png")));
}
