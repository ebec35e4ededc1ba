// The lesson window's received chat: the escaping of received texts and
// received pictures over HTTP.

#include "ClassHallChatSupport.h"

#include "support/ThreadCpuClock.h"

namespace {

using namespace classhall_chat;

// ---------------------------------------------------------------------------
// Received texts

TEST_F(ClassHallChatTest, ReceivedTextsAreEscaped)
{
    // One received text per case: the sender's nick and raw text go in, and the case says what the
    // display must show.
    struct Case {
        const char *what;
        std::string nick;
        std::string text;
        QString shownText;   // the body block's text
        QStringList pictures; // image names in the display
    };
    // This is the exact tag form that the emoticon picker sends, built here for kFace.
    const QString faceTag = QStringLiteral("<img src=\"%1\"/>").arg(kFace);
    // Only a tag naming a known emoticon resource turns into an image: one U+FFFC character with
    // that name. Every other tag stays literal, including an unknown emoticon. Invalid UTF-8 gives
    // one U+FFFD per bad byte, so 0xff and 0xfe give two. A name with markup is matched literally
    // by nameBlock.
    const QList<Case> cases{
        {"bold", "张三", "<b>x</b>", QStringLiteral("<b>x</b>"), {}},
        {"local file", "张三", "<img src=\"file:///etc/passwd\">", QStringLiteral("<img src=\"file:///etc/passwd\">"),
         {}},
        {"nested tables", "张三", "<table><tr><td><table><tr><td>x</td></tr></table></td></tr></table>",
         QStringLiteral("<table><tr><td><table><tr><td>x</td></tr></table></td></tr></table>"), {}},
        {"known emoticon", "张三", faceTag.toStdString(), QString(QChar(0xFFFC)), {kFace}},
        {"unknown emoticon", "张三", "<img src=\":/Face/Resources/Face/nope.jpg\"/>",
         QStringLiteral("<img src=\":/Face/Resources/Face/nope.jpg\"/>"), {}},
        {"grey-line look-alike", "张三",
         "<p style=\"color:#a0a0a0;\"><span style=\"background-color:#f8fafa\">消息发送失败</span></p>",
         QStringLiteral("<p style=\"color:#a0a0a0;\"><span style=\"background-color:#f8fafa\">消息发送失败</span></p>"),
         {}},
        {"a peer named 我", "我", "hi", QStringLiteral("hi"), {}},
        {"invalid UTF-8", "张三", "a\xff\xfe<b", QStringLiteral("a") + QChar(0xFFFD) + QChar(0xFFFD) + QStringLiteral("<b"),
         {}},
        {"markup in the name", "<b>n</b>", "hi", QStringLiteral("hi"), {}},
    };
    // The time line as the form writes it. kSentMs is cut to whole seconds (1767600000123 / 1000 =
    // 1767600000, dropping the 123 ms) and formatted in local time.
    const QString time = QDateTime::fromSecsSinceEpoch(kSentMs / 1000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh form, so the display holds only that case's lines and the first
        // exact match is this case's name line.
        ClassHallForm w(record(0, false, 1));
        w.slot_ReceiveMsgCallBackTextCallBack(kRoom, kSentMs, c.nick, c.text);
        QTextDocument *doc = display(w)->document();
        const QTextBlock name = nameBlock(doc, QString::fromStdString(c.nick), time);
        // On failure, the whole display text is printed to show what was written instead.
        ASSERT_TRUE(name.isValid()) << display(w)->toPlainText().toStdString();
        // Black is the colour of other people's names, so a peer who calls itself 我 must not get
        // the own colour.
        EXPECT_EQ(colourOf(name), QStringLiteral("#000000"));
        EXPECT_EQ(name.next().text(), c.shownText);
        EXPECT_EQ(imageNames(doc), c.pictures);
        // No block may sit inside a table, so table markup in a text never builds tables in the
        // display.
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            EXPECT_EQ(QTextCursor(b).currentTable(), nullptr);
    }

    // Other rooms are dropped; a 1 MB text shows without hanging. The
    // window's own work, in this thread's CPU time: a busy machine's waits
    // are no hang.
    ClassHallForm w(record(0, false, 1));
    // A message for another room id is dropped before anything is written.
    w.slot_ReceiveMsgCallBackTextCallBack(kRoom + 1, kSentMs, "x", "elsewhere");
    EXPECT_TRUE(display(w)->toPlainText().isEmpty());
    // 1 << 20 gives 1048576 '<' characters, each of which needs escaping.
    const std::string big(1 << 20, '<');
    const qint64 before = threadCpuMs();
    w.slot_ReceiveMsgCallBackTextCallBack(kRoom, kSentMs, "x", big);
    // The form's own work may use at most 20000 ms of this thread's CPU time.
    EXPECT_LT(threadCpuMs() - before, 20000);
    // A run of 1000 '<' in the display shows that the text was written as text rather than
    // dropped.
    EXPECT_TRUE(display(w)->toPlainText().contains(QString(1000, QLatin1Char('<'))));
}

// ---------------------------------------------------------------------------
// Received pictures

TEST_F(ClassHallChatTest, ReceivedPictures)
{
    // Each path served below gives one way a picture download can go.
    LoopbackHttpServer http;
    ASSERT_TRUE(http.start());
    const QByteArray pic = pngBytes(QSize(40, 30), Qt::blue);
    const QString picMd5 = md5Of(pic);
    // A 1x1 GIF.
    const QByteArray gif = QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c0000000001"
                                               "0001000002024401003b");
    // This checks that the inline bytes decode as an image, so the GIF case can fail only on the
    // form's handling of it.
    ASSERT_FALSE(QImage::fromData(gif).isNull());
    const QByteArray text("not a picture at all");
    http.serve(QStringLiteral("/p.png"), pic);
    http.serve(QStringLiteral("/g.gif"), gif, "image/gif");
    http.setReply(QStringLiteral("/missing.png"), LoopbackHttpServer::Reply{404, QByteArray("no"), {}, false});
    http.serve(QStringLiteral("/text.png"), text, "text/plain");
    // The picture's bytes followed by 11 MiB of zeros, so the download still starts like the PNG
    // but is larger than the form keeps.
    const QByteArray big = pic + QByteArray(11 * 1024 * 1024, '\0');
    http.serve(QStringLiteral("/big.png"), big);
    // The server takes requests for this path and never answers, so only the idle time-out ends
    // such a download.
    http.stall(QStringLiteral("/stall.png"));
    http.serve(QStringLiteral("/twice.png"), pic);

    const QString time = QDateTime::fromSecsSinceEpoch(kSentMs / 1000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // Counts live network replies anywhere under the form. Zero means every download has finished
    // and its reply has been deleted.
    auto replies = [](ClassHallForm &w) { return w.findChildren<QNetworkReply *>().size(); };

    {
        SCOPED_TRACE("already on disk: shown, no request");
        ClassHallForm w(record(0, false, 1));
        // The picture is written as <md5>.png into the image folder first, so the form finds it by
        // md5 and shows it from disk.
        QDir().mkpath(imageFolder());
        const QString cached = QDir(imageFolder()).filePath(picMd5 + ".png");
        QFile f(cached);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pic);
        f.close();
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "张三", attach(picMd5, ".png", http.url("/p.png")));
        EXPECT_EQ(imageNames(display(w)->document()), QStringList{QUrl::fromLocalFile(cached).toString()});
        // settle gives any request time to be made before the count is checked.
        settle(100);
        EXPECT_EQ(http.requestCount(), 0);
        QFile::remove(cached);
    }
    {
        SCOPED_TRACE("a GIF is kept as <md5>.png and shown");
        ClassHallForm w(record(0, false, 1));
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "张三", attach(md5Of(gif), ".gif", http.url("/g.gif")));
        // The kept name ends in .png whatever extension was sent. The PNG signature check below
        // shows the GIF bytes were stored re-encoded.
        const QString kept = QDir(imageFolder()).filePath(md5Of(gif) + ".png");
        ASSERT_TRUE(waitUntil([&] { return !imageNames(display(w)->document()).isEmpty(); }));
        EXPECT_EQ(imageNames(display(w)->document()), QStringList{QUrl::fromLocalFile(kept).toString()});
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.read(8).startsWith("\x89PNG"));
        // The image folder and the per-id folder above it are both expected to be owner-only.
        EXPECT_EQ(fileMode(imageFolder()), 0700);
        EXPECT_EQ(fileMode(QFileInfo(imageFolder()).absolutePath()), 0700);
        EXPECT_TRUE(waitUntil([&] { return replies(w) == 0; }));
    }

    struct Failure {
        const char *what;
        QString md5;
        QString path;
        int idleTimeoutMs; // the download's time-out without data
    };
    // Only the stalled download has to end by its time-out: the others end
    // by their own failure, however slowly the machine serves them.
    const QList<Failure> failures{
        {"error reply", picMd5, QStringLiteral("/missing.png"), kEventDeadlineMs},
        {"no picture", md5Of(text), QStringLiteral("/text.png"), kEventDeadlineMs},
        {"md5 mismatch", md5Of("other"), QStringLiteral("/p.png"), kEventDeadlineMs},
        {"over the cap", md5Of(big), QStringLiteral("/big.png"), kEventDeadlineMs},
        {"stalled", picMd5, QStringLiteral("/stall.png"), 500},
    };
    for (const Failure &c : failures) {
        SCOPED_TRACE(c.what);
        // Each case sets its own idle time-out. The 500 ms for the stalled one keeps the test
        // short.
        services.downloadTimeoutMs = c.idleTimeoutMs;
        // The file list is taken before the form exists, so any file a failed download leaves
        // behind shows up as a difference.
        const QStringList filesBefore = allFiles();
        const int requests = http.requestCount();
        ClassHallForm w(record(0, false, 1));
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "张三", attach(c.md5, ".png", http.url(c.path)));
        // A new request must reach the server first, so each case is a download that was made and
        // then failed, not a record skipped before fetching.
        EXPECT_TRUE(waitUntil([&] { return http.requestCount() > requests; }));
        EXPECT_TRUE(waitUntil([&] { return replies(w) == 0; }));
        EXPECT_TRUE(imageNames(display(w)->document()).isEmpty());
        EXPECT_EQ(allFiles(), filesBefore);
    }

    // Puts the default time-out back for the cases after the loop.
    services.downloadTimeoutMs = kEventDeadlineMs;
    {
        SCOPED_TRACE("two pictures with one URL in flight: both shown");
        // hold keeps the server from answering /twice.png until release, so both downloads are in
        // flight at the same time.
        http.hold(QStringLiteral("/twice.png"));
        ClassHallForm w(record(0, false, 1));
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "张三", attach(picMd5, ".png", http.url("/twice.png")));
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "李四", attach(picMd5, ".png", http.url("/twice.png")));
        // Two requests arrive for one URL, and once the answers come, both messages get their
        // picture.
        ASSERT_TRUE(waitUntil([&] { return http.requestCount(QStringLiteral("/twice.png")) == 2; }));
        http.release(QStringLiteral("/twice.png"));
        EXPECT_TRUE(waitUntil([&] { return imageNames(display(w)->document()).size() == 2; }));
        EXPECT_TRUE(waitUntil([&] { return replies(w) == 0; }));
        // The kept copy is removed so later cases start without it, and the next one can check
        // that nothing is written.
        QFile::remove(QDir(imageFolder()).filePath(picMd5 + ".png"));
    }
    {
        SCOPED_TRACE("a window closed while its download waits");
        http.hold(QStringLiteral("/twice.png"));
        const int requests = http.requestCount(QStringLiteral("/twice.png"));
        {
            ClassHallForm w(record(0, false, 1));
            w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "张三",
                                                   attach(picMd5, ".png", http.url("/twice.png")));
            ASSERT_TRUE(waitUntil([&] { return http.requestCount(QStringLiteral("/twice.png")) > requests; }));
        }
        http.release(QStringLiteral("/twice.png"));
        settle(200);
        // After release and settle, no picture file may appear for a form that no longer exists.
        EXPECT_FALSE(QFileInfo::exists(QDir(imageFolder()).filePath(picMd5 + ".png")));
    }
    {
        SCOPED_TRACE("another room, and records the relay would have dropped");
        const int requests = http.requestCount();
        ClassHallForm w(record(0, false, 1));
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom + 1, kSentMs, "张三", attach(picMd5, ".png", http.url("/p.png")));
        EXPECT_TRUE(display(w)->toPlainText().isEmpty());
        const QStringList filesBefore = allFiles();
        // An md5 with "../" parts, an extension with "../", a file URL, broken JSON and 200000
        // nested '[' must each be refused without a request or a file.
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "a", attach("../../../../../../tmp/qx-evil", ".png",
                                                                             http.url("/p.png")));
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "b", attach(picMd5, ".png/../../x", http.url("/p.png")));
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "c", attach(picMd5, ".png", "file:///etc/passwd"));
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "d", "{not json");
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "e", std::string(200000, '['));
        settle(200);
        EXPECT_EQ(http.requestCount(), requests);
        EXPECT_EQ(allFiles(), filesBefore);
        // The place the traversal md5 aims at, outside the work directory, is checked by name.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/qx-evil.png")));
        EXPECT_TRUE(imageNames(display(w)->document()).isEmpty());
        // Each still says who sent something, and when.
        for (const char *n : {"a", "b", "c", "d", "e"})
            EXPECT_TRUE(nameBlock(display(w)->document(), QString::fromLatin1(n), time).isValid()) << n;
    }
}

} // namespace
