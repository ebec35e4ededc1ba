// The lesson window's chat: the send scan, the writers and the input keys.
// The other chat tests are in ClassHallChat*Test.cpp; ClassHallChatSupport.h
// holds their fixture.

#include "ClassHallChatSupport.h"

namespace {

using namespace classhall_chat;

// ---------------------------------------------------------------------------
// Sending

TEST_F(ClassHallChatTest, SendScanTable)
{
    const QString plain = png(QStringLiteral("a.png"));
    const QString txt = path(QStringLiteral("note.txt"));
    // Opening the file for writing creates it empty. It is a picture whose extension the form does
    // not send.
    QFile(txt).open(QIODevice::WriteOnly);
    QString longDir = QStringLiteral("d");
    // Grows the directory name by 31-byte segments until the path is at least 590 UTF-8 bytes. png
    // then creates every folder on the way.
    while (path(longDir).toUtf8().size() < 590)
        longDir += QStringLiteral("/dddddddddddddddddddddddddddddd");
    const QString longPath = png(longDir + QStringLiteral("/p.png"));
    ASSERT_GE(longPath.toUtf8().size(), 600);
    // Blanks, '#', '%', '?' and Chinese all need escaping in a file URL, and the sent path must
    // still come back unchanged from the URL.
    const QString odd = png(QStringLiteral("图 片 #1%?.png"));
    const QString dropped = png(QStringLiteral("dropped.png"));
    // QTextDocument holds an image in its text as U+FFFC.
    const QChar ph(0xFFFC);
    const QString faceTag = QStringLiteral("<img src=\"%1\"/>").arg(kFace);

    // fill builds the input. The expected sends are each picture path in order, followed by one
    // text message.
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
             // Local pictures leave the text and go out as image messages. Emoticons stay in place
             // as img tags, so the text reads 一二, then the tag, then 三.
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
             // Two equal images side by side must both become tags.
             insertPicture(e, kFace);
             insertPicture(e, kFace);
         },
         {},
         faceTag + faceTag},
        {"a .txt picture keeps its placeholder",
         [&](MyTextEdit *e) {
             // A non-image file is not sent, and its placeholder stays in the text.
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
             // URLs on the clipboard make paste insert the file as a picture.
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
        // log is cleared before each form, so only this case's lines are compared.
        ClassHallForm w(record(0, false, 1));
        c.fill(input(w));
        w.on_pushButton_send_clicked();

        std::vector<std::string> expected;
        for (const QString &p : c.sentPictures)
            expected.push_back("SendImageMsg " + std::to_string(kRoom) + " " + p.toStdString());
        // Every case expects one text message, with empty text when the input held only pictures.
        expected.push_back("SendTextMsg " + std::to_string(kRoom) + " " + c.sentText.toStdString());
        std::vector<std::string> sent;
        // Keeps only the send lines of the log, in their order.
        for (const std::string &l : log.lines())
            if (l.rfind("Send", 0) == 0 && (l.find("SendImageMsg") == 0 || l.find("SendTextMsg") == 0))
                sent.push_back(l);
        EXPECT_EQ(sent, expected);

        // The pictures are written under "我", then the text.
        QStringList shown;
        for (const QString &p : c.sentPictures)
            shown << QUrl::fromLocalFile(p).toString();
        QStringList names = imageNames(display(w)->document());
        // Emoticons are removed from the display names, leaving the local pictures as file URLs.
        names.removeAll(kFace);
        EXPECT_EQ(names, shown);
        // The own name line appears under 我 with the fixture's clock time.
        EXPECT_TRUE(nameBlock(display(w)->document(), QStringLiteral("我"), QStringLiteral("2026-01-05 09:00:00")).isValid());
        // After sending, the input is empty and the first tab is current.
        EXPECT_TRUE(input(w)->toPlainText().isEmpty());
        EXPECT_EQ(child<QTabWidget>(w, "tabWidget_show")->currentIndex(), 0);
    }

    log.clear();
    ClassHallForm w(record(0, false, 1));
    // An empty input sends nothing and writes nothing.
    w.on_pushButton_send_clicked();
    EXPECT_TRUE(log.linesOf("SendTextMsg").empty());
    EXPECT_TRUE(display(w)->toPlainText().isEmpty());
}

// ---------------------------------------------------------------------------
// Writers

TEST_F(ClassHallChatTest, WriterStrings)
{
    using namespace LessonChat;
    // Exact markup: own names are #0367b1 and others #000000, and the third argument turns the
    // background from #ffffff to #fdfdfd.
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
    // With both flags true, the time line is black, so timeLine uses the own colour only when the
    // third argument is false.
    EXPECT_EQ(timeLine(t, true, true),
              QStringLiteral("<html><body style = \"font-size:12px;\"><p style = \"width:224px;margin-top:5px; "
                             "margin-bottom:5px;background-color:#fdfdfd;color:#000000;\">2026-01-05 09:00:00"
                             "</body></p></html>"));
    EXPECT_EQ(flowerLine(QStringLiteral("小明")),
              QStringLiteral("<p style= \"margin-top:5px; margin-bottom:5px;\"><span style = "
                             "\"background-color:#fdfae9;\">小明 送给老师  <img "
                             "src=\":/ClassRight/Resources/ClassHall/ClassRight/send_flower.png\"/></span></p>"));
    // Newlines become <br>.
    EXPECT_EQ(messageBody(QStringLiteral("a\nb")), QStringLiteral("a<br>b"));
    // Lowercase jpg, png, bmp or gif, with or without the dot, count as "image". Anything else
    // gives an empty string.
    for (const char *kind : {".jpg", ".png", ".bmp", ".gif", "jpg", "png", "bmp", "gif"})
        EXPECT_EQ(imageKind(kind), QStringLiteral("image")) << kind;
    for (const char *kind : {".JPG", ".jpeg", ".txt", "", "png/"})
        EXPECT_EQ(imageKind(kind), QString()) << kind;

    // In the display: names, times and colours; "\n" breaks the line.
    ClassHallForm w(record(0, false, 1));
    // The Msg has the text and an empty second field.
    w.slot_Hear(0, QStringLiteral("张三"), t, ClientProtocol::Msg{QStringLiteral("第一行\n第二行"), {}});
    QTextDocument *doc = display(w)->document();
    const QTextBlock name = nameBlock(doc, QStringLiteral("张三"), t);
    ASSERT_TRUE(name.isValid());
    EXPECT_EQ(colourOf(name), QStringLiteral("#000000"));
    // The <br> shows as a line separator inside one block, not as a new block.
    EXPECT_EQ(name.next().text(), QStringLiteral("第一行") + QChar(QChar::LineSeparator) + QStringLiteral("第二行"));

    // A 300x100 picture is shown 200 wide under its file URL, own colour.
    const QString picture = png(QStringLiteral("shot #1.png"), QSize(300, 100));
    // Worked example: 300x100 scaled to 200 wide gives 200 * 100 / 300 = 66.7 high, hence 67
    // within 1.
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
    // Writing scrolls the display to its end.
    EXPECT_EQ(display(w)->verticalScrollBar()->value(), display(w)->verticalScrollBar()->maximum());
}

// ---------------------------------------------------------------------------
// Input keys

TEST_F(ClassHallChatTest, KeyTable)
{
    // The setting is set false and saved before any form is made. Only the in-memory value is put
    // back at the end.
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
    // With the setting false, plain or keypad Enter sends, while Enter with Ctrl, Shift or both
    // adds a newline. On blank input, Enter neither sends nor adds a newline.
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
        // The cursor goes to the end, so a typed key or newline lands after the text.
        edit->moveCursor(QTextCursor::End);
        QTest::keyClick(edit, Qt::Key(c.key), c.mods);
        EXPECT_EQ(log.linesOf("SendTextMsg").size(), c.sent ? 1u : 0u);
        // A sent case leaves the input empty; otherwise the input must read exactly after.
        EXPECT_EQ(edit->toPlainText(), c.sent ? QString() : c.after);
    }
    // The keys leave the setting unchanged, both in memory and in systemSetting.ini.
    EXPECT_FALSE(settings->sendMessageShortCut);
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(QStringLiteral("sendMessageShortCut")).toBool(), false);
    settings->sendMessageShortCut = before;
}

} // namespace
