// The lesson chat's text writer (slot_Hear), through which sent and received
// texts both go: the own style for what this window wrote, by the sender's
// id, never by the name.

#include "ClassHallTestSupport.h"

#include "IMtool/callback/chatroom_callback.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// The colour of the name line that holds the text, or empty.
QString nameColour(QTextDocument *doc, const QString &text)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.text().startsWith(text))
            return b.begin().fragment().charFormat().foreground().color().name();
    return QString();
}

TEST_F(ClassHallTest, TheTextWriterStylesByTheSendersId)
{
    const QString own = QStringLiteral("#0367b1");
    const QString other = QStringLiteral("#000000");
    const QString t = QStringLiteral("2026-01-05 09:00:00");
    ClassHallForm w(record(0, false, 1));
    QTextDocument *doc = child<QTextEdit>(w, "textEdit_MessageShow")->document();

    w.slot_Hear(services.id, QStringLiteral("甲"), t, ClientProtocol::Msg{QStringLiteral("a"), {}});
    w.slot_Hear(services.id + 1, QStringLiteral("乙"), t, ClientProtocol::Msg{QStringLiteral("b"), {}});
    w.slot_Hear(0, QStringLiteral("丙"), t, ClientProtocol::Msg{QStringLiteral("c"), {}});
    EXPECT_EQ(nameColour(doc, QStringLiteral("甲 ")), own);
    EXPECT_EQ(nameColour(doc, QStringLiteral("乙 ")), other);
    EXPECT_EQ(nameColour(doc, QStringLiteral("丙 ")), other);

    // Sending writes through it in the own style; a received "我" does not.
    auto *input = child<QTextEdit>(w, "textEdit_information");
    input->setPlainText(QStringLiteral("自己的"));
    w.on_pushButton_send_clicked();
    emit nim_varorudez::ChatRoomCallback::GetInstance()->signal_RecivceRoomTextCallBack(kRoom, 1000, "我", "别人的");
    EXPECT_EQ(nameColour(doc, QStringLiteral("我 2026")), own);
    QString last;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.text().startsWith(QStringLiteral("我 ")))
            last = b.begin().fragment().charFormat().foreground().color().name();
    EXPECT_EQ(last, other);
}

} // namespace
