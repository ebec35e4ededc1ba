// The chat's HTML: exact name and time lines, and message bodies
// that show peer text as text, keeping only the program's own emoticons.
#include <gtest/gtest.h>

#include <QDateTime>

#include "Chat/ChatHtml.h"
#include "support/ThreadCpuClock.h"

using ChatHtml::NameStyle;

// The three NameStyle lines differ only in background and text colour, and the name is followed by
// five spaces. The time line's closing tags are expected in exactly the order shown.
TEST(ChatHtmlTest, NameAndTimeLinesAreExact)
{
    EXPECT_EQ(ChatHtml::nameLine(NameStyle::Own, QStringLiteral("我")),
              QStringLiteral("<html><p style = \"width:224px; dir='ltr';margin-top:5px; margin-bottom:5px;"
                             "background-color:#fdfdfd;color:#0367b1;font-size:12px;\">我     </p></html>"));
    EXPECT_EQ(ChatHtml::nameLine(NameStyle::Other, QStringLiteral("Bob")),
              QStringLiteral("<html><p style = \"width:224px; dir='ltr';margin-top:5px; margin-bottom:5px;"
                             "background-color:#ffffff;color:#000000;font-size:12px;\">Bob     </p></html>"));
    EXPECT_EQ(ChatHtml::nameLine(NameStyle::History, QStringLiteral("Bob")),
              QStringLiteral("<html><p style = \"width:224px; dir='ltr';margin-top:5px; margin-bottom:5px;"
                             "background-color:#fdfdfd;color:#15a45b;font-size:12px;\">Bob     </p></html>"));
    EXPECT_EQ(ChatHtml::timeLine(QStringLiteral("2024-01-02 03:04:05")),
              QStringLiteral("<html><body style = \"font-size:12px;\"><p style = \"width:224px;margin-top:5px; "
                             "margin-bottom:5px;background-color:#fdfdfd;color:#a0a0a0;\">2024-01-02 03:04:05"
                             "</body></p></html>"));
    // A name is text, also when it looks like a line of its own.
    EXPECT_TRUE(ChatHtml::nameLine(NameStyle::Other, QStringLiteral("<b>x</b>"))
                    .contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;     </p>")));
}

TEST(ChatHtmlTest, MessageBodiesEscapeEverythingButKnownEmoticons)
{
    const QString smile = QStringLiteral(":/Face/Resources/Face/smile.jpg");
    ASSERT_TRUE(ChatHtml::isEmoticon(smile));
    // A complete name line sent as message text must come back fully escaped.
    const QString forged = ChatHtml::nameLine(NameStyle::Own, QStringLiteral("我"));
    struct Case {
        QString text;
        QString html;
    };
    // Newlines become <br>, and the only markup kept is the exact tag <img src="PATH"/> for a
    // known emoticon. Unknown paths, the form without the slash, and an unfinished outer tag stay
    // text, while a complete inner tag still survives. Empty input gives empty output.
    const std::vector<Case> table = {
        {QStringLiteral("a\nb"), QStringLiteral("a<br>b")},
        {QStringLiteral("<b>x</b>"), QStringLiteral("&lt;b&gt;x&lt;/b&gt;")},
        {QStringLiteral("<img src=\"file:///etc/passwd\">"), QStringLiteral("&lt;img src=&quot;file:///etc/passwd&quot;&gt;")},
        {forged, forged.toHtmlEscaped()},
        {QStringLiteral("a<img src=\"%1\"/>b").arg(smile), QStringLiteral("a<img src=\"%1\"/>b").arg(smile)},
        {QStringLiteral("<img src=\":/Face/Resources/Face/none.jpg\"/>"),
         QStringLiteral("&lt;img src=&quot;:/Face/Resources/Face/none.jpg&quot;/&gt;")},
        // Only the exact tag: another spelling stays text.
        {QStringLiteral("<img src=\"%1\">").arg(smile), QStringLiteral("&lt;img src=&quot;%1&quot;&gt;").arg(smile)},
        {QStringLiteral("<img src=\"%1\"/><img src=\"%1\"/>").arg(smile),
         QStringLiteral("<img src=\"%1\"/><img src=\"%1\"/>").arg(smile)},
        {QStringLiteral("<img src=\"<img src=\"%1\"/>").arg(smile),
         QStringLiteral("&lt;img src=&quot;<img src=\"%1\"/>").arg(smile)},
        {QString(), QString()},
    };
    for (const Case &c : table)
        EXPECT_EQ(ChatHtml::messageBody(c.text), c.html) << c.text.toStdString();
}

// About a megabyte of emoticon prefixes that never close: none forms a known tag, so every '<' is
// escaped. The conversion must take under two seconds of this thread's CPU time.
TEST(ChatHtmlTest, AMegabyteOfOpenTagsStaysLinear)
{
    QString text;
    while (text.size() < 1024 * 1024)
        text += QStringLiteral("<img src=\":/Face/Resources/Face/");
    const qint64 before = threadCpuMs();
    const QString html = ChatHtml::messageBody(text);
    EXPECT_LT(threadCpuMs() - before, 2000);
    EXPECT_FALSE(html.contains(QLatin1Char('<')));
}

// A well-formed time passes through unchanged and any other text gives an empty string. Negative
// milliseconds and values above 2^53 give empty text. Milliseconds are dropped, so 1700000000999
// ms formats as the local time of second 1700000000.
TEST(ChatHtmlTest, TimesAreNormalisedOrEmpty)
{
    EXPECT_EQ(ChatHtml::normalisedTime(QStringLiteral("2024-01-02 03:04:05")), QStringLiteral("2024-01-02 03:04:05"));
    EXPECT_EQ(ChatHtml::normalisedTime(QStringLiteral("<b>now</b>")), QString());
    EXPECT_EQ(ChatHtml::timeTextFromMs(-1), QString());
    EXPECT_EQ(ChatHtml::timeTextFromMs((qint64(1) << 53) + 1), QString());
    EXPECT_EQ(ChatHtml::timeTextFromMs(1700000000999),
              QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}
