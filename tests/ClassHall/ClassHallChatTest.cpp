// The lesson window's chat: the send scan, the writers, the input keys, the
// escaping of received texts, received pictures over HTTP, flowers, the
// flood pause, the member search box, the window's other event filters and
// refused messages.

#include "ClassHallTestSupport.h"

#include "Chat/FullScreenPixmap.h"
#include "ClassroomDialog/FindMember.h"
#include "CustomControls/MemberListItemModel.h"
#include "CustomControls/MyTextEdit.h"
#include "Form/FaceForm.h"
#include "Form/LessonChatHtml.h"
#include "IMtool/callback/chatroom_callback.h"
#include "InformationHanding/SystemInformation.h"
#include "platform/nim/NimNosDef.h"
#include "support/LoopbackHttpServer.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextTable>
#include <QUrl>

#include <functional>

namespace {

using nim_varorudez::ChatRoomCallback;

const QString kFace = QStringLiteral(":/Face/Resources/Face/angry.jpg");
const qint64 kSentMs = 1767600000123; // 2026-01-05, some time of day

class ClassHallChatTest : public ClassHallTest
{
protected:
    void SetUp() override
    {
        ClassHallTest::SetUp();
        services.pictures = path(QStringLiteral("pictures"));
        QDir().mkpath(services.pictures);
    }

    static MyTextEdit *display(ClassHallForm &w) { return child<MyTextEdit>(w, "textEdit_MessageShow"); }
    static MyTextEdit *input(ClassHallForm &w) { return child<MyTextEdit>(w, "textEdit_information"); }

    // Image names of the document, in order.
    static QStringList imageNames(QTextDocument *doc)
    {
        QStringList names;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    for (int k = 0; k < it.fragment().length(); ++k)
                        names << it.fragment().charFormat().toImageFormat().name();
        return names;
    }
    static QList<QTextImageFormat> images(QTextDocument *doc)
    {
        QList<QTextImageFormat> out;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    out << it.fragment().charFormat().toImageFormat();
        return out;
    }
    // The block whose text is exactly text (first one), invalid when none.
    static QTextBlock blockWith(QTextDocument *doc, const QString &text)
    {
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            if (b.text() == text)
                return b;
        return QTextBlock();
    }
    // The name line of name at time (HTML folds the name's trailing blanks).
    static QTextBlock nameBlock(QTextDocument *doc, const QString &name, const QString &time)
    {
        return blockWith(doc, name + QLatin1Char(' ') + time);
    }
    static QString colourOf(const QTextBlock &block)
    {
        return block.begin().fragment().charFormat().foreground().color().name();
    }

    QString png(const QString &name, const QSize &size = QSize(30, 20))
    {
        const QString file = path(name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
        f.write(pngBytes(size, Qt::red));
        return file;
    }

    static void insertPicture(QTextEdit *edit, const QString &name)
    {
        QTextCursor c = edit->textCursor();
        c.movePosition(QTextCursor::End);
        QTextImageFormat f;
        f.setName(name);
        c.insertImage(f);
        edit->setTextCursor(c);
    }
    static void insertText(QTextEdit *edit, const QString &text)
    {
        edit->moveCursor(QTextCursor::End);
        edit->insertPlainText(text);
    }

    static bool waitUntil(const std::function<bool()> &done, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return done();
    }
    static void settle(int ms = 200)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString imageFolder() const
    {
        return QDir(services.pictures).filePath(QString::number(services.id) + QStringLiteral("/image"));
    }
    // Every file under the test's working directory.
    QStringList allFiles() const
    {
        QStringList files;
        QDirIterator it(workDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
    static std::string attach(const QString &md5, const QString &ext, const QString &url)
    {
        nim::IMImage image;
        image.md5 = md5.toStdString();
        image.ext = ext.toStdString();
        image.url = url.toStdString();
        image.w = 1;
        image.h = 1;
        return image.ToJson();
    }
    static QString md5Of(const QByteArray &bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    }
};

// ---------------------------------------------------------------------------
// Sending

TEST_F(ClassHallChatTest, SendScanTable)
{
    const QString plain = png(QStringLiteral("a.png"));
    const QString txt = path(QStringLiteral("note.txt"));
    QFile(txt).open(QIODevice::WriteOnly);
    QString longDir = QStringLiteral("d");
    while (path(longDir).toUtf8().size() < 590)
        longDir += QStringLiteral("/dddddddddddddddddddddddddddddd");
    const QString longPath = png(longDir + QStringLiteral("/p.png"));
    ASSERT_GE(longPath.toUtf8().size(), 600);
    const QString odd = png(QStringLiteral("图 片 #1%?.png"));
    const QString dropped = png(QStringLiteral("dropped.png"));
    const QChar ph(0xFFFC);
    const QString faceTag = QStringLiteral("<img src=\"%1\"/>").arg(kFace);

    struct Case {
        const char *what;
        std::function<void(MyTextEdit *)> fill;
        QStringList sentPictures;
        QString sentText;
    };
    const QList<Case> cases{
        {"text only", [](MyTextEdit *e) { insertText(e, QStringLiteral("大家好")); }, {}, QStringLiteral("大家好")},
        {"a picture only",
         [&](MyTextEdit *e) { insertPicture(e, QUrl::fromLocalFile(plain).toString()); },
         {plain},
         QString()},
        {"text, picture, text, emoticon, text",
         [&](MyTextEdit *e) {
             insertText(e, QStringLiteral("一"));
             insertPicture(e, QUrl::fromLocalFile(plain).toString());
             insertText(e, QStringLiteral("二"));
             insertPicture(e, kFace);
             insertText(e, QStringLiteral("三"));
         },
         {plain},
         QStringLiteral("一二") + faceTag + QStringLiteral("三")},
        {"two equal emoticons side by side",
         [&](MyTextEdit *e) {
             insertPicture(e, kFace);
             insertPicture(e, kFace);
         },
         {},
         faceTag + faceTag},
        {"a .txt picture keeps its placeholder",
         [&](MyTextEdit *e) {
             insertText(e, QStringLiteral("x"));
             insertPicture(e, QUrl::fromLocalFile(txt).toString());
         },
         {},
         QStringLiteral("x") + ph},
        {"a 600-byte path", [&](MyTextEdit *e) { insertPicture(e, QUrl::fromLocalFile(longPath).toString()); },
         {longPath}, QString()},
        {"blanks, '#' and Chinese", [&](MyTextEdit *e) { insertPicture(e, QUrl::fromLocalFile(odd).toString()); },
         {odd}, QString()},
        {"a dropped PNG file",
         [&](MyTextEdit *e) {
             // Pasted as a file manager copies it (a drop hands over the same).
             auto *data = new QMimeData;
             data->setUrls({QUrl::fromLocalFile(dropped)});
             QGuiApplication::clipboard()->setMimeData(data);
             ASSERT_TRUE(e->canPaste());
             e->paste();
         },
         {dropped},
         QString()},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        ClassHallForm w(record(0, false, 1));
        c.fill(input(w));
        w.on_pushButton_send_clicked();

        std::vector<std::string> expected;
        for (const QString &p : c.sentPictures)
            expected.push_back("SendImageMsg " + std::to_string(kRoom) + " " + p.toStdString());
        expected.push_back("SendTextMsg " + std::to_string(kRoom) + " " + c.sentText.toStdString());
        std::vector<std::string> sent;
        for (const std::string &l : log.lines())
            if (l.rfind("Send", 0) == 0 && (l.find("SendImageMsg") == 0 || l.find("SendTextMsg") == 0))
                sent.push_back(l);
        EXPECT_EQ(sent, expected);

        // The pictures are written under "我", then the text.
        QStringList shown;
        for (const QString &p : c.sentPictures)
            shown << QUrl::fromLocalFile(p).toString();
        QStringList names = imageNames(display(w)->document());
        names.removeAll(kFace);
        EXPECT_EQ(names, shown);
        EXPECT_TRUE(nameBlock(display(w)->document(), QStringLiteral("我"), QStringLiteral("2026-01-05 09:00:00")).isValid());
        EXPECT_TRUE(input(w)->toPlainText().isEmpty());
        EXPECT_EQ(child<QTabWidget>(w, "tabWidget_show")->currentIndex(), 0);
    }

    log.clear();
    ClassHallForm w(record(0, false, 1));
    w.on_pushButton_send_clicked();
    EXPECT_TRUE(log.linesOf("SendTextMsg").empty());
    EXPECT_TRUE(display(w)->toPlainText().isEmpty());
}

// ---------------------------------------------------------------------------
// Writers

TEST_F(ClassHallChatTest, WriterStrings)
{
    using namespace LessonChat;
    EXPECT_EQ(nameLine(QStringLiteral("我"), true, false),
              QStringLiteral("<html><p style = \"width:224px; dir='ltr';margin-top:5px; margin-bottom:5px;"
                             "background-color:#ffffff;color:#0367b1;font-size:12px;\">我     </p></html>"));
    EXPECT_EQ(nameLine(QStringLiteral("张三"), false, false),
              QStringLiteral("<html><p style = \"width:224px; dir='ltr';margin-top:5px; margin-bottom:5px;"
                             "background-color:#ffffff;color:#000000;font-size:12px;\">张三     </p></html>"));
    EXPECT_EQ(nameLine(QStringLiteral("张三"), false, true),
              QStringLiteral("<html><p style = \"width:224px; dir='ltr';margin-top:5px; margin-bottom:5px;"
                             "background-color:#fdfdfd;color:#000000;font-size:12px;\">张三     </p></html>"));
    EXPECT_EQ(nameLine(QStringLiteral("我"), true, true),
              QStringLiteral("<html><p style = \"width:224px; dir='ltr';margin-top:5px; margin-bottom:5px;"
                             "background-color:#fdfdfd;color:#0367b1;font-size:12px;\">我     </p></html>"));
    const QString t = QStringLiteral("2026-01-05 09:00:00");
    EXPECT_EQ(timeLine(t, true, false),
              QStringLiteral("<html><body style = \"font-size:12px;\"><p style = \"width:224px;margin-top:5px; "
                             "margin-bottom:5px;background-color:#ffffff;color:#0367b1;\">2026-01-05 09:00:00"
                             "</body></p></html>"));
    EXPECT_EQ(timeLine(t, false, false),
              QStringLiteral("<html><body style = \"font-size:12px;\"><p style = \"width:224px;margin-top:5px; "
                             "margin-bottom:5px;background-color:#ffffff;color:#000000;\">2026-01-05 09:00:00"
                             "</body></p></html>"));
    EXPECT_EQ(timeLine(t, true, true),
              QStringLiteral("<html><body style = \"font-size:12px;\"><p style = \"width:224px;margin-top:5px; "
                             "margin-bottom:5px;background-color:#fdfdfd;color:#000000;\">2026-01-05 09:00:00"
                             "</body></p></html>"));
    EXPECT_EQ(flowerLine(QStringLiteral("小明")),
              QStringLiteral("<p style= \"margin-top:5px; margin-bottom:5px;\"><span style = "
                             "\"background-color:#fdfae9;\">小明 送给老师  <img "
                             "src=\":/ClassRight/Resources/ClassHall/ClassRight/send_flower.png\"/></span></p>"));
    EXPECT_EQ(messageBody(QStringLiteral("a\nb")), QStringLiteral("a<br>b"));
    for (const char *kind : {".jpg", ".png", ".bmp", ".gif", "jpg", "png", "bmp", "gif"})
        EXPECT_EQ(imageKind(kind), QStringLiteral("image")) << kind;
    for (const char *kind : {".JPG", ".jpeg", ".txt", "", "png/"})
        EXPECT_EQ(imageKind(kind), QString()) << kind;

    // In the display: names, times and colours; "\n" breaks the line.
    ClassHallForm w(record(0, false, 1));
    w.slot_Hear(0, QStringLiteral("张三"), t, ClientProtocol::Msg{QStringLiteral("第一行\n第二行"), {}});
    QTextDocument *doc = display(w)->document();
    const QTextBlock name = nameBlock(doc, QStringLiteral("张三"), t);
    ASSERT_TRUE(name.isValid());
    EXPECT_EQ(colourOf(name), QStringLiteral("#000000"));
    EXPECT_EQ(name.next().text(), QStringLiteral("第一行") + QChar(QChar::LineSeparator) + QStringLiteral("第二行"));

    // A 300x100 picture is shown 200 wide under its file URL, own colour.
    const QString picture = png(QStringLiteral("shot #1.png"), QSize(300, 100));
    w.slot_appendImagePath(picture);
    const QList<QTextImageFormat> shown = images(doc);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].name(), QUrl::fromLocalFile(picture).toString());
    EXPECT_EQ(int(shown[0].width()), 200);
    EXPECT_NEAR(shown[0].height(), 67, 1);
    const QTextBlock own = nameBlock(doc, QStringLiteral("我"), QStringLiteral("2026-01-05 09:00:00"));
    ASSERT_TRUE(own.isValid());
    EXPECT_EQ(colourOf(own), QStringLiteral("#0367b1"));
    EXPECT_EQ(log.linesOf("SendImageMsg"),
              std::vector<std::string>{"SendImageMsg " + std::to_string(kRoom) + " " + picture.toStdString()});
    EXPECT_EQ(display(w)->verticalScrollBar()->value(), display(w)->verticalScrollBar()->maximum());
}

// ---------------------------------------------------------------------------
// Input keys

TEST_F(ClassHallChatTest, KeyTable)
{
    SystemInformation *settings = SystemInformation::instance();
    const bool before = settings->sendMessageShortCut;
    settings->sendMessageShortCut = false;
    settings->saveSettings();
    const QString file = QDir::current().filePath(QStringLiteral("systemSetting.ini"));

    struct Case {
        const char *what;
        Qt::KeyboardModifiers mods;
        int key;
        QString text;
        bool sent;
        QString after; // the input afterwards, when not sent
    };
    const QList<Case> cases{
        {"Enter", Qt::NoModifier, Qt::Key_Return, QStringLiteral("hi"), true, QString()},
        {"keypad Enter", Qt::KeypadModifier, Qt::Key_Enter, QStringLiteral("hi"), true, QString()},
        {"Ctrl+Enter", Qt::ControlModifier, Qt::Key_Return, QStringLiteral("hi"), false, QStringLiteral("hi\n")},
        {"Shift+Enter", Qt::ShiftModifier, Qt::Key_Return, QStringLiteral("hi"), false, QStringLiteral("hi\n")},
        {"Ctrl+Shift+Enter", Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Return, QStringLiteral("hi"), false,
         QStringLiteral("hi\n")},
        {"blank input with Enter", Qt::NoModifier, Qt::Key_Return, QStringLiteral("  \t "), false,
         QStringLiteral("  \t ")},
        {"a letter goes on", Qt::NoModifier, Qt::Key_A, QStringLiteral("hi"), false, QStringLiteral("hia")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        ClassHallForm w(record(0, false, 1));
        w.show();
        MyTextEdit *edit = input(w);
        edit->setPlainText(c.text);
        edit->moveCursor(QTextCursor::End);
        QTest::keyClick(edit, Qt::Key(c.key), c.mods);
        EXPECT_EQ(log.linesOf("SendTextMsg").size(), c.sent ? 1u : 0u);
        EXPECT_EQ(edit->toPlainText(), c.sent ? QString() : c.after);
    }
    EXPECT_FALSE(settings->sendMessageShortCut);
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(QStringLiteral("sendMessageShortCut")).toBool(), false);
    settings->sendMessageShortCut = before;
}

// ---------------------------------------------------------------------------
// Received texts

TEST_F(ClassHallChatTest, ReceivedTextsAreEscaped)
{
    struct Case {
        const char *what;
        std::string nick;
        std::string text;
        QString shownText;   // the body block's text
        QStringList pictures; // image names in the display
    };
    const QString faceTag = QStringLiteral("<img src=\"%1\"/>").arg(kFace);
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
    const QString time = QDateTime::fromSecsSinceEpoch(kSentMs / 1000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClassHallForm w(record(0, false, 1));
        w.slot_ReceiveMsgCallBackTextCallBack(kRoom, kSentMs, c.nick, c.text);
        QTextDocument *doc = display(w)->document();
        const QTextBlock name = nameBlock(doc, QString::fromStdString(c.nick), time);
        ASSERT_TRUE(name.isValid()) << display(w)->toPlainText().toStdString();
        EXPECT_EQ(colourOf(name), QStringLiteral("#000000"));
        EXPECT_EQ(name.next().text(), c.shownText);
        EXPECT_EQ(imageNames(doc), c.pictures);
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            EXPECT_EQ(QTextCursor(b).currentTable(), nullptr);
    }

    // Other rooms are dropped; a 1 MB text shows without hanging.
    ClassHallForm w(record(0, false, 1));
    w.slot_ReceiveMsgCallBackTextCallBack(kRoom + 1, kSentMs, "x", "elsewhere");
    EXPECT_TRUE(display(w)->toPlainText().isEmpty());
    const std::string big(1 << 20, '<');
    QElapsedTimer timer;
    timer.start();
    w.slot_ReceiveMsgCallBackTextCallBack(kRoom, kSentMs, "x", big);
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_TRUE(display(w)->toPlainText().contains(QString(1000, QLatin1Char('<'))));
}

// ---------------------------------------------------------------------------
// Received pictures

TEST_F(ClassHallChatTest, ReceivedPictures)
{
    LoopbackHttpServer http;
    ASSERT_TRUE(http.start());
    services.downloadTimeoutMs = 500;
    const QByteArray pic = pngBytes(QSize(40, 30), Qt::blue);
    const QString picMd5 = md5Of(pic);
    // A 1x1 GIF.
    const QByteArray gif = QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c0000000001"
                                               "0001000002024401003b");
    ASSERT_FALSE(QImage::fromData(gif).isNull());
    const QByteArray text("not a picture at all");
    http.serve(QStringLiteral("/p.png"), pic);
    http.serve(QStringLiteral("/g.gif"), gif, "image/gif");
    http.setReply(QStringLiteral("/missing.png"), LoopbackHttpServer::Reply{404, QByteArray("no"), {}, false});
    http.serve(QStringLiteral("/text.png"), text, "text/plain");
    const QByteArray big = pic + QByteArray(11 * 1024 * 1024, '\0');
    http.serve(QStringLiteral("/big.png"), big);
    http.stall(QStringLiteral("/stall.png"));
    http.serve(QStringLiteral("/twice.png"), pic);

    const QString time = QDateTime::fromSecsSinceEpoch(kSentMs / 1000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    auto replies = [](ClassHallForm &w) { return w.findChildren<QNetworkReply *>().size(); };

    {
        SCOPED_TRACE("already on disk: shown, no request");
        ClassHallForm w(record(0, false, 1));
        QDir().mkpath(imageFolder());
        const QString cached = QDir(imageFolder()).filePath(picMd5 + ".png");
        QFile f(cached);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pic);
        f.close();
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "张三", attach(picMd5, ".png", http.url("/p.png")));
        EXPECT_EQ(imageNames(display(w)->document()), QStringList{QUrl::fromLocalFile(cached).toString()});
        settle(100);
        EXPECT_EQ(http.requestCount(), 0);
        QFile::remove(cached);
    }
    {
        SCOPED_TRACE("a GIF is kept as <md5>.png and shown");
        ClassHallForm w(record(0, false, 1));
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "张三", attach(md5Of(gif), ".gif", http.url("/g.gif")));
        const QString kept = QDir(imageFolder()).filePath(md5Of(gif) + ".png");
        ASSERT_TRUE(waitUntil([&] { return !imageNames(display(w)->document()).isEmpty(); }));
        EXPECT_EQ(imageNames(display(w)->document()), QStringList{QUrl::fromLocalFile(kept).toString()});
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.read(8).startsWith("\x89PNG"));
        EXPECT_EQ(fileMode(imageFolder()), 0700);
        EXPECT_EQ(fileMode(QFileInfo(imageFolder()).absolutePath()), 0700);
        EXPECT_TRUE(waitUntil([&] { return replies(w) == 0; }));
    }

    struct Failure {
        const char *what;
        QString md5;
        QString path;
    };
    const QList<Failure> failures{
        {"error reply", picMd5, QStringLiteral("/missing.png")},
        {"no picture", md5Of(text), QStringLiteral("/text.png")},
        {"md5 mismatch", md5Of("other"), QStringLiteral("/p.png")},
        {"over the cap", md5Of(big), QStringLiteral("/big.png")},
        {"stalled", picMd5, QStringLiteral("/stall.png")},
    };
    for (const Failure &c : failures) {
        SCOPED_TRACE(c.what);
        const QStringList filesBefore = allFiles();
        const int requests = http.requestCount();
        ClassHallForm w(record(0, false, 1));
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "张三", attach(c.md5, ".png", http.url(c.path)));
        EXPECT_TRUE(waitUntil([&] { return http.requestCount() > requests; }));
        EXPECT_TRUE(waitUntil([&] { return replies(w) == 0; }, 8000));
        EXPECT_TRUE(imageNames(display(w)->document()).isEmpty());
        EXPECT_EQ(allFiles(), filesBefore);
    }

    {
        SCOPED_TRACE("two pictures with one URL in flight: both shown");
        http.hold(QStringLiteral("/twice.png"));
        ClassHallForm w(record(0, false, 1));
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "张三", attach(picMd5, ".png", http.url("/twice.png")));
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "李四", attach(picMd5, ".png", http.url("/twice.png")));
        ASSERT_TRUE(waitUntil([&] { return http.requestCount(QStringLiteral("/twice.png")) == 2; }));
        http.release(QStringLiteral("/twice.png"));
        EXPECT_TRUE(waitUntil([&] { return imageNames(display(w)->document()).size() == 2; }));
        EXPECT_TRUE(waitUntil([&] { return replies(w) == 0; }));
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
        EXPECT_FALSE(QFileInfo::exists(QDir(imageFolder()).filePath(picMd5 + ".png")));
    }
    {
        SCOPED_TRACE("another room, and records the relay would have dropped");
        const int requests = http.requestCount();
        ClassHallForm w(record(0, false, 1));
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom + 1, kSentMs, "张三", attach(picMd5, ".png", http.url("/p.png")));
        EXPECT_TRUE(display(w)->toPlainText().isEmpty());
        const QStringList filesBefore = allFiles();
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "a", attach("../../../../../../tmp/qx-evil", ".png",
                                                                             http.url("/p.png")));
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "b", attach(picMd5, ".png/../../x", http.url("/p.png")));
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "c", attach(picMd5, ".png", "file:///etc/passwd"));
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "d", "{not json");
        w.slot_ReceiveMsgCallBackImageCallBack(kRoom, kSentMs, "e", std::string(200000, '['));
        settle(200);
        EXPECT_EQ(http.requestCount(), requests);
        EXPECT_EQ(allFiles(), filesBefore);
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/qx-evil.png")));
        EXPECT_TRUE(imageNames(display(w)->document()).isEmpty());
        // Each still says who sent something, and when.
        for (const char *n : {"a", "b", "c", "d", "e"})
            EXPECT_TRUE(nameBlock(display(w)->document(), QString::fromLatin1(n), time).isValid()) << n;
    }
}

// ---------------------------------------------------------------------------
// Flowers and the flood pause

TEST_F(ClassHallChatTest, FlowersCoolDownAndNamesAreEscaped)
{
    services.flowerMs = 150;
    ClassHallForm w(record(0, false, 1));
    auto *flower = child<QPushButton>(w, "pushButton_flower");
    ASSERT_TRUE(flower->isEnabled());
    w.on_pushButton_flower_clicked();
    EXPECT_FALSE(flower->isEnabled());
    EXPECT_EQ(log.linesOf("SendFlowerMsg"), std::vector<std::string>{"SendFlowerMsg " + std::to_string(kRoom)});
    EXPECT_TRUE(display(w)->toPlainText().contains(QStringLiteral("teacher 送给老师")));
    EXPECT_EQ(imageNames(display(w)->document()),
              QStringList{QStringLiteral(":/ClassRight/Resources/ClassHall/ClassRight/send_flower.png")});
    settle(50);
    EXPECT_FALSE(flower->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return flower->isEnabled(); }, 2000));

    w.slot_SendFlower(kRoom, "<img src=\"file:///etc/passwd\">小明");
    EXPECT_TRUE(display(w)->toPlainText().contains(QStringLiteral("<img src=\"file:///etc/passwd\">小明 送给老师")));
    w.slot_SendFlower(kRoom + 1, "elsewhere");
    EXPECT_FALSE(display(w)->toPlainText().contains(QStringLiteral("elsewhere")));
}

TEST_F(ClassHallChatTest, FloodClearsAndAsksForTheLastTwenty)
{
    ClassHallForm w(record(0, false, 1));
    w.slot_ReceiveMsgCallBackTextCallBack(kRoom, kSentMs, "张三", "old");
    w.slot_MsgTooMuchCallBack(kRoom + 1);
    EXPECT_FALSE(display(w)->toPlainText().isEmpty());
    w.slot_MsgTooMuchCallBack(kRoom);
    EXPECT_TRUE(display(w)->toPlainText().isEmpty());
    EXPECT_EQ(log.linesOf("GetMsgHistoryOnlineAsync"),
              std::vector<std::string>{"GetMsgHistoryOnlineAsync " + std::to_string(kRoom) + " -1 20"});

    // The history comes back through the relay: chat is written again, old
    // controls are not run.
    std::list<nim_chatroom::ChatRoomMessage> history;
    auto msg = [](int type, const std::string &attach, const std::string &nick) {
        nim_chatroom::ChatRoomMessage m;
        m.room_id = kRoom;
        m.msg_type = nim_chatroom::NIMChatRoomMsgType(type);
        m.msg_attach = attach;
        m.from_nick = nick;
        m.from_id = "peer";
        m.timetag = kSentMs;
        return m;
    };
    history.push_back(msg(nim_chatroom::kNIMChatRoomMsgTypeText, "第一条", "张三"));
    history.push_back(msg(nim_chatroom::kNIMChatRoomMsgTypeCustom, "1", "李四"));
    history.push_back(msg(nim_chatroom::kNIMChatRoomMsgTypeCustom, "3", "王五"));
    history.push_back(msg(nim_chatroom::kNIMChatRoomMsgTypeText, "第二条", "张三"));
    ChatRoomCallback::OnGetMsgHistoryCallBack(kRoom, 200, history);
    const QString shown = display(w)->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("第一条")));
    EXPECT_TRUE(shown.contains(QStringLiteral("李四 送给老师")));
    EXPECT_TRUE(shown.contains(QStringLiteral("第二条")));
    EXPECT_LT(shown.indexOf(QStringLiteral("第一条")), shown.indexOf(QStringLiteral("第二条")));
}

// ---------------------------------------------------------------------------
// Member search, class number, teacher's video

TEST_F(ClassHallChatTest, MemberSearchPopup)
{
    ClassHallForm w(record(0, false, 1));
    w.show();
    auto *model = w.findChild<MemberListItemModel *>(QStringLiteral("memberModel"));
    ASSERT_NE(model, nullptr);
    for (int i = 0; i < 9; ++i) {
        MemberLsiItemStrcut m;
        m.userId = (qint64(1) << 33) + i;
        m.nickName = QStringLiteral("pupil%1").arg(i);
        m.onlineState = 1;
        m.accid = QStringLiteral("s%1").arg(i);
        model->addMember(m);
    }
    auto *search = child<QLineEdit>(w, "lineEdit_search");
    FindMember *popup = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<FindMember *>(top))
            popup = f;
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->isVisible());

    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("pu"));
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->memberIds().size(), 8);
    EXPECT_EQ(popup->memberIds().first(), qint64(1) << 33);
    EXPECT_EQ(search->text(), QStringLiteral("pu"));
    EXPECT_EQ(QApplication::focusWidget(), search);
    EXPECT_TRUE(popup->isWatching());

    search->setText(QStringLiteral("nobody"));
    auto *list = popup->findChild<QListWidget *>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("无群员搜索成果"));
    EXPECT_EQ(popup->height(), 44);

    search->clear();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(popup->isWatching());

    // A click outside hides it.
    search->setText(QStringLiteral("pupil1"));
    ASSERT_TRUE(popup->isVisible());
    QTest::mousePress(display(w)->viewport(), Qt::LeftButton);
    QTest::mouseRelease(display(w)->viewport(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !popup->isVisible(); }, 1000));
}

TEST_F(ClassHallChatTest, ClassNumberHoverAndTeacherVideoFullScreen)
{
    ClassHallForm w(record(0, false, 1));
    w.show();
    auto *button = child<QPushButton>(w, "pushButton_classid");
    QHoverEvent enter(QEvent::HoverEnter, QPointF(1, 1), QPointF(-1, -1));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(button->text(), QString::number(kClassId));
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(1, 1));
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(button->text(), QString());

    QWidget *video = child<QWidget>(w, "widget_student");
    QTest::mouseDClick(video, Qt::LeftButton);
    EXPECT_EQ(video->windowType(), Qt::Dialog);
    EXPECT_TRUE(video->isFullScreen());
    QTest::keyClick(video, Qt::Key_Escape);
    EXPECT_EQ(video->windowType(), Qt::SubWindow);
    EXPECT_FALSE(video->isFullScreen());
    QTest::keyClick(video, Qt::Key_Escape); // not full screen: nothing changes
    EXPECT_EQ(video->windowType(), Qt::SubWindow);
    QTest::mouseDClick(video, Qt::LeftButton);
    EXPECT_TRUE(video->isFullScreen());
    QTest::mouseDClick(video, Qt::LeftButton);
    EXPECT_EQ(video->windowType(), Qt::SubWindow);
}

// ---------------------------------------------------------------------------
// Emoticons and screenshots

TEST_F(ClassHallChatTest, EmoticonPickerAndScreenshotOverlay)
{
    ClassHallForm w(record(0, false, 1));
    w.show();
    auto pickers = [] {
        QList<FaceForm *> out;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<FaceForm *>(top))
                out << f;
        return out;
    };
    w.on_pushButton_Face_clicked();
    QPointer<FaceForm> first = pickers().value(0);
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    // A new click replaces the picker.
    w.on_pushButton_Face_clicked();
    EXPECT_TRUE(first.isNull());
    ASSERT_EQ(pickers().size(), 1);
    FaceForm *picker = pickers().first();
    picker->slot_imagePath(kFace);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(imageNames(input(w)->document()), QStringList{kFace});
    w.on_pushButton_send_clicked();
    EXPECT_EQ(log.linesOf("SendTextMsg"),
              std::vector<std::string>{"SendTextMsg " + std::to_string(kRoom) + " <img src=\"" + kFace.toStdString()
                                       + "\"/>"});

    // The overlay's saved file is written under "我" and sent as it is.
    FullScreenPixmap *overlay = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *o = qobject_cast<FullScreenPixmap *>(top))
            overlay = o;
    ASSERT_NE(overlay, nullptr);
    const QString shot = png(QStringLiteral("image/QXimage20260105090000.png"));
    emit overlay->signal_saveImagePath(shot);
    EXPECT_EQ(log.linesOf("SendImageMsg"),
              std::vector<std::string>{"SendImageMsg " + std::to_string(kRoom) + " " + shot.toStdString()});
    EXPECT_TRUE(imageNames(display(w)->document()).contains(QUrl::fromLocalFile(shot).toString()));
    // The overlay covers the desktop when it got a picture of it, else it
    // stays hidden.
    w.slot_cut();
    if (overlay->isVisible()) {
        EXPECT_EQ(overlay->size(), QGuiApplication::primaryScreen()->virtualGeometry().size());
        overlay->slot_quit();
    }
    EXPECT_FALSE(overlay->isVisible());
}

// ---------------------------------------------------------------------------
// Refused messages

TEST_F(ClassHallChatTest, ARefusedMessageGetsOneNoticeLine)
{
    ClassHallForm w(record(0, false, 1));
    input(w)->setPlainText(QStringLiteral("hi"));
    w.on_pushButton_send_clicked();
    w.on_pushButton_flower_clicked();
    ChatRoomCallback *relay = ChatRoomCallback::GetInstance();
    // Another window's message, then this window's text delivered and its
    // flower refused (once only).
    emit relay->signal_ChatRoomSendAckCallBack(kRoom, 403, "someone-else");
    emit relay->signal_ChatRoomSendAckCallBack(kRoom, 200, "text-1");
    emit relay->signal_ChatRoomSendAckCallBack(kRoom, 403, "flower-2");
    emit relay->signal_ChatRoomSendAckCallBack(kRoom, 403, "flower-2");
    EXPECT_EQ(display(w)->toPlainText().count(QStringLiteral("消息发送失败")), 1);
    const QTextBlock grey = blockWith(display(w)->document(), QStringLiteral("消息发送失败"));
    ASSERT_TRUE(grey.isValid());
    EXPECT_EQ(grey.blockFormat().foreground().color().name() == QStringLiteral("#a0a0a0")
                  || grey.charFormat().foreground().color().name() == QStringLiteral("#a0a0a0")
                  || colourOf(grey) == QStringLiteral("#a0a0a0"),
              true);
}

} // namespace
