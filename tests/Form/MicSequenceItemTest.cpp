// A hands-up queue row through its states: text, colour, marker, connecting.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>

#include "CommunicationWithServer/User.h"
#include "ClassroomDialog/Grab.h"
#include "Form/MicSequenceItem.h"

namespace {

// The label whose style sheet carries each state's colour and font size.
QLabel *nameLabel(MicSequenceItem &row)
{
    return row.findChild<QLabel *>(QStringLiteral("label_numAndName"));
}

} // namespace

// Walks the row through a table of calls, checking text, colour, marker and connecting flag after
// each; Disconnect clears only the marker and the flag, and a new number keeps the colour left by
// the previous state.
TEST(MicSequenceItemTest, StateSequenceTable)
{
    MicSequenceItem row(42, QStringLiteral("Ann"));
    row.show();
    EXPECT_EQ(row.size(), QSize(280, 30));
    EXPECT_EQ(row.userId, 42);
    EXPECT_EQ(row.userName, QStringLiteral("Ann"));
    // Before any number is set, the label still shows its form default text.
    EXPECT_EQ(row.shownText(), QStringLiteral("TextLabel"));
    EXPECT_FALSE(row.isMarkerShown());
    EXPECT_TRUE(row.marker()->inherits("MicLabel"));

    enum Step { Number, Connect, Disconnect, OnMic, Failed };
    struct Case {
        Step step;
        QString text;
        const char *colour; // in the label's style sheet
        bool marker;
        bool connecting;
    };
    // n is the numbered text every later state adds its suffix to.
    const QString n = QStringLiteral("1.Ann");
    const Case cases[] = {
        {Number, n, "#404345", false, false},
        {Connect, n + QStringLiteral(" 正在连接中..."), "#d72712", false, true},
        {OnMic, n + QStringLiteral(" 连麦中..."), "#3da72e", true, true},
        {Failed, n + QStringLiteral(" 连麦失败..."), "#00b6f8", true, true},
        {OnMic, n + QStringLiteral(" 连麦中..."), "#3da72e", true, true},
        {Disconnect, n + QStringLiteral(" 连麦中..."), "#3da72e", false, false},
        {Number, QStringLiteral("2.Ann"), "#3da72e", false, false},
        {Connect, QStringLiteral("2.Ann 正在连接中..."), "#d72712", false, true},
    };
    for (const Case &c : cases) {
        switch (c.step) {
        case Number:
            row.setNumber(c.text);
            break;
        case Connect:
            row.setConnecting(true);
            break;
        case Disconnect:
            row.setConnecting(false);
            break;
        case OnMic:
            row.setOnMic();
            break;
        case Failed:
            row.setFailed();
            break;
        }
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(row.shownText(), c.text);
        const QString sheet = nameLabel(row)->styleSheet();
        EXPECT_TRUE(sheet.contains(QLatin1String(c.colour))) << sheet.toStdString();
        // The font size follows the look: 12px only for a numbered row still in the first grey
        // colour, 18px in every other case, including the green renumbered row.
        EXPECT_TRUE(sheet.contains(c.step == Number && QLatin1String(c.colour) == QLatin1String("#404345")
                                       ? QLatin1String("12px")
                                       : QLatin1String("18px")));
        EXPECT_EQ(row.isMarkerShown(), c.marker);
        EXPECT_EQ(row.isConnecting(), c.connecting);
    }
    // Called last, with the row in its final connecting state.
    keepGrab(&row, QStringLiteral("MicSequenceItem"));
}

// Names with markup must show their tags literally, so the label's text format must be plain text.
TEST(MicSequenceItemTest, NamesShowAsPlainText)
{
    MicSequenceItem row(1, QStringLiteral("<b>x</b>"));
    row.setNumber(QStringLiteral("1.<b>x</b>"));
    EXPECT_EQ(nameLabel(row)->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.shownText(), QStringLiteral("1.<b>x</b>"));
}

// An id above 32 bits (2 to the 40th plus 1) must survive the User constructor whole; this
// constructor shows the marker from the start without connecting.
TEST(MicSequenceItemTest, RecordConstructorKeepsTheMarkerAndTheSlotsDropAPopup)
{
    MicSequenceItem row(User((qint64(1) << 40) + 1, QStringLiteral("Bo"), QString()));
    EXPECT_EQ(row.userId, (qint64(1) << 40) + 1);
    EXPECT_EQ(row.userName, QStringLiteral("Bo"));
    EXPECT_TRUE(row.isMarkerShown());
    EXPECT_FALSE(row.isConnecting());

    // With no popup set, the click has no effect.
    row.slot_pushButtonClicked(); // nothing set: nothing happens
    auto *popup = new QWidget;
    QPointer<QWidget> watch(popup);
    popup->show();
    row.popupWidget = popup;
    // The get-top slot hides the popup, clears the pointer and deletes the popup once deferred
    // deletions run, which watch reveals after the flush.
    row.slot_pushButtonGetTop();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(row.popupWidget.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}
