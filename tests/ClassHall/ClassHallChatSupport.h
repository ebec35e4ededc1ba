/*
 * Provides a fixture over ClassHallTest that gives each chat test its own pictures folder, plus
 * helpers to reach the chat display and input, read image names, blocks and colours back from a
 * QTextDocument, write PNG files and picture records, and wait on the event loop. A test makes a
 * form, drives it, then inspects the display document with these helpers. imageFolder builds its
 * path from services.pictures and services.id, which is where the tests look for received
 * pictures.
 */
#pragma once

// The fixture of the lesson window's chat tests (ClassHallChat*Test.cpp):
// the display and input, document inspection, pictures and waiting.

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

namespace classhall_chat {

using nim_varorudez::ChatRoomCallback;

// The resource path of one emoticon picture, used both as an image name in documents and inside
// img tags.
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
        // Adjacent images with the same format can share one fragment, so each character of a
        // fragment adds the name once. Two equal emoticons side by side give two names.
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
        // Gives one format per fragment, which is enough for the single pictures it is used on.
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
        // For example, 张三 and a time string t give "张三 " + t.
        return blockWith(doc, name + QLatin1Char(' ') + time);
    }
    static QString colourOf(const QTextBlock &block)
    {
        // The colour of the block's first fragment, as "#rrggbb".
        return block.begin().fragment().charFormat().foreground().color().name();
    }

    QString png(const QString &name, const QSize &size = QSize(30, 20))
    {
        const QString file = path(name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros return from the function
        // and need a void return type.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
        f.write(pngBytes(size, Qt::red));
        return file;
    }

    static void insertPicture(QTextEdit *edit, const QString &name)
    {
        QTextCursor c = edit->textCursor();
        // Moving to the end first and storing the cursor back keeps successive inserts in order.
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

    static bool waitUntil(const std::function<bool()> &done, int ms = kEventDeadlineMs)
    {
        return eventually(done, ms);
    }
    static void settle(int ms = 200)
    {
        QElapsedTimer t;
        t.start();
        // Runs events in slices of at most 20 ms until ms have passed.
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents called here does not run deleteLater deletions, so they are sent
        // explicitly. Replies scheduled for deletion are then gone before anything counts them.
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
        // Hidden files and subfolders are included, so a stray file anywhere under the work
        // directory shows up.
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
        // Width and height are always 1; only md5, ext and url vary between calls.
        image.w = 1;
        image.h = 1;
        return image.ToJson();
    }
    static QString md5Of(const QByteArray &bytes)
    {
        // Lowercase hex, as toHex gives it.
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    }
};

} // namespace classhall_chat
