/*
 * Checks MyTextEdit's double click on pictures and its context menu. RecordingViewer, handed out
 * by PictureViewer::setFactory, logs showImage and showViewer calls instead of showing anything.
 * fill builds two lines, one that ends in a picture and one that starts with it. doubleClickAt
 * moves the cursor to a document position and sends a double click at the centre of the cursor's
 * rectangle. The factory is cleared in TearDown, so no later test gets this fixture's viewer.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QTimer>
#include <QUrl>

#include "CustomControls/MyTextEdit.h"
#include "CustomControls/PictureViewer.h"
#include "support/QxTestEnv.h"

namespace {

// Each override appends one line, so calls keeps both the order and the path passed in.
class RecordingViewer : public PictureViewer
{
public:
    void showImage(const QString &path) override { calls << QStringLiteral("load ") + path; }
    void showViewer() override { calls << QStringLiteral("show"); }
    QStringList calls;
};

class MyTextEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory hands out the fixture's own viewer; it is cleared in TearDown, before the
        // viewer is destroyed.
        PictureViewer::setFactory([this]() -> PictureViewer * { return &viewer; });
        edit.resize(400, 200);
        edit.show();
    }
    void TearDown() override { PictureViewer::setFactory({}); }

    // Line 1: text then a picture; line 2: a picture then text.
    void fill(const QString &imageName)
    {
        edit.clear();
        QTextCursor c(edit.document());
        c.insertText(QStringLiteral("看这张图 "));
        QTextImageFormat image;
        image.setName(imageName);
        // A fixed 16×16 gives each image a size of its own, since none of the names used here
        // points at an existing file.
        image.setWidth(16);
        image.setHeight(16);
        c.insertImage(image);
        c.insertBlock();
        c.insertImage(image);
        c.insertText(QStringLiteral(" 结尾是文字"));
    }

    void doubleClickAt(int position)
    {
        QTextCursor c = edit.textCursor();
        c.setPosition(position);
        edit.setTextCursor(c);
        // The click goes to the viewport, which receives QTextEdit's mouse events, at the spot
        // where the chosen position is drawn.
        const QPoint at = edit.cursorRect().center();
        QMouseEvent event(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit.viewport(), &event);
    }

    // Declared before edit, so edit is destroyed first, while the viewer still exists.
    RecordingViewer viewer;
    MyTextEdit edit;
};

QStringList opened(const QString &path)
{
    return {QStringLiteral("load ") + path, QStringLiteral("show")};
}

} // namespace

TEST_F(MyTextEditTest, DoubleClickOpensThePictureThatEndsTheLine)
{
    // A name of more than 600 characters must still open as one whole path.
    const QString longPath = QStringLiteral("/tmp/") + QString(600, QLatin1Char('p')) + QStringLiteral(".png");
    struct Case {
        QString name;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("file:///tmp/a b/x.png"), opened(QStringLiteral("/tmp/a b/x.png"))},
        {QStringLiteral("file://") + longPath, opened(longPath)},
        {QStringLiteral("file:///tmp/x.png\nfile:///etc/passwd"), opened(QStringLiteral("/tmp/x.png"))},
        {QUrl::fromLocalFile(QStringLiteral("/tmp/a#1 100%.png")).toString(),
         opened(QStringLiteral("/tmp/a#1 100%.png"))},
        {QStringLiteral(":/Face/Resources/Face/1.gif"), {}},
        {QStringLiteral("http://example.com/x.png"), {}},
        {QStringLiteral("xfile:///tmp/x.png"), {}},
        {QStringLiteral("file:///"), {}},
    };
    // The cases expect a space to be kept as it is, a percent-encoded '#' and '%' to be decoded,
    // only the first path to be used when a second URL follows a newline, and a resource, a web
    // URL, an unknown scheme or a bare root to open nothing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.left(60).toStdString());
        fill(c.name);
        viewer.calls.clear();
        // Position 2 is inside the first line's text, and that line ends in the picture, which is
        // the one opened.
        doubleClickAt(2); // anywhere on the first line
        EXPECT_EQ(viewer.calls, c.expected);
        // The double click leaves no word selected.
        EXPECT_FALSE(edit.textCursor().hasSelection());
    }
}

TEST_F(MyTextEditTest, DoubleClickOnALineEndingInTextDoesNothing)
{
    fill(QStringLiteral("file:///tmp/x.png"));
    const int lineTwo = edit.document()->findBlockByNumber(1).position();
    viewer.calls.clear();
    doubleClickAt(lineTwo + 3);
    EXPECT_TRUE(viewer.calls.isEmpty());
    EXPECT_FALSE(edit.textCursor().hasSelection());
    // The cursor stays where it was put, so nothing moved it.
    EXPECT_EQ(edit.textCursor().position(), lineTwo + 3);

    // Without a viewer installed the box stays quiet too.
    PictureViewer::setFactory({});
    doubleClickAt(1);
    EXPECT_TRUE(viewer.calls.isEmpty());
}

TEST_F(MyTextEditTest, ContextMenuFollowsSelectionReadOnlyAndClipboard)
{
    edit.setPlainText(QStringLiteral("some text"));
    QClipboard *clipboard = QApplication::clipboard();

    // Gives one character per menu entry, cut then copy then paste, with '1' for enabled. The menu
    // must have no parent, so the unique_ptr here is its only owner.
    auto states = [&]() {
        std::unique_ptr<QMenu> menu(edit.createContextMenu());
        QStringList texts;
        QString state;
        for (QAction *a : menu->actions()) {
            texts << a->text();
            state += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        }
        EXPECT_EQ(texts, (QStringList{QStringLiteral("剪切"), QStringLiteral("复制"), QStringLiteral("黏贴")}));
        EXPECT_EQ(menu->parent(), nullptr);
        return state; // cut, copy, paste
    };
    auto select = [&](bool all) {
        QTextCursor c = edit.textCursor();
        if (all)
            c.select(QTextCursor::Document);
        else
            c.clearSelection();
        edit.setTextCursor(c);
    };

    clipboard->setText(QStringLiteral("pasted"));
    // With nothing selected only paste is on, and only while the clipboard holds text.
    EXPECT_EQ(states(), QStringLiteral("001"));
    clipboard->clear();
    EXPECT_EQ(states(), QStringLiteral("000"));

    clipboard->setText(QStringLiteral("pasted"));
    select(true);
    EXPECT_EQ(states(), QStringLiteral("111"));
    select(false);
    EXPECT_EQ(states(), QStringLiteral("001"));

    // Read-only turns cut and paste off in every case, while copy still follows the selection.
    edit.setReadOnly(true);
    EXPECT_EQ(states(), QStringLiteral("000"));
    select(true);
    EXPECT_EQ(states(), QStringLiteral("010"));
    select(false);
    EXPECT_EQ(states(), QStringLiteral("000"));
}

TEST_F(MyTextEditTest, ContextMenuRunsAndIsDeletedAfterwards)
{
    edit.setPlainText(QStringLiteral("x"));
    QStringList seen;
    // sendEvent below blocks while the menu runs, so this zero timer fires inside the menu's own
    // loop, records the popup's class and closes it.
    QTimer::singleShot(0, [&] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            seen << QString::fromLatin1(popup->metaObject()->className());
            popup->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), edit.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit.viewport(), &event);
    EXPECT_EQ(seen, QStringList{QStringLiteral("QMenu")});
    // topLevelWidgets also lists hidden windows, so finding no QMenu means the menu was deleted,
    // not just hidden.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QMenu *>(w), nullptr);
}
