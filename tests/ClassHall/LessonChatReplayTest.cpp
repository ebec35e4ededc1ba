// The lesson chat's replay of what the room said while the window was out
// of it, as a table of received lines: what shows, once, in which order.

#include "Form/LessonChatReplay.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace chatreplay {

using Line = LessonChatReplay::Line;

Line text(qint64 time, const char *nick, const char *body)
{
    Line l;
    l.kind = Line::Text;
    l.time = time;
    l.nick = QString::fromUtf8(nick);
    l.content = body;
    l.key = body;
    return l;
}

Line picture(qint64 time, const char *nick, const char *md5)
{
    Line l = text(time, nick, md5);
    l.kind = Line::Image;
    l.content = std::string("{\"md5\":\"") + md5 + "\"}";
    return l;
}

Line flower(const char *nick)
{
    Line l;
    l.kind = Line::Flower;
    l.nick = QString::fromUtf8(nick);
    return l;
}

std::string shown(const Line &l)
{
    const char *kind = l.kind == Line::Text ? "T" : (l.kind == Line::Image ? "I" : "F");
    return std::string(kind) + ":" + l.nick.toStdString() + ":" + l.key;
}

struct Replay {
    LessonChatReplay replay;
    std::vector<std::string> out;
    void take(const std::vector<Line> &lines)
    {
        for (const Line &l : lines)
            out.push_back(shown(l));
    }
    void hear(const Line &l) { take(replay.received(l)); }
};

TEST(LessonChatReplayTest, WhatTheRoomSaidDuringALossShowsOnceInItsPlace)
{
    struct Case {
        const char *what;
        std::function<void(Replay &)> run;
        std::vector<std::string> expected;
    };
    const std::vector<Case> table = {
        {"what was shown stays shown once; what came during the loss follows it; live lines held until then",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             r.take(r.replay.reopen(QStringLiteral("我"), 500));
             r.hear(text(600, "王老师", "live")); // heard before the history came
             r.hear(text(150, "王老师", "older"));
             r.hear(text(200, "王老师", "a"));
             r.hear(text(200, "王老师", "same ms"));
             r.hear(picture(300, "王老师", "0123"));
             r.take(r.replay.close());
             r.hear(text(700, "王老师", "after"));
         },
         {"T:王老师:a", "T:王老师:same ms", "I:王老师:0123", "T:王老师:live", "T:王老师:after"}},
        {"own lines are not shown again; another's equal line is",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("小李"), 100);
             r.replay.sent(Line::Text, "我懂了");
             r.replay.sent(Line::Image, "beef");
             r.replay.sent(Line::Flower, std::string());
             r.take(r.replay.reopen(QStringLiteral("小李"), 500));
             r.hear(text(200, "小李", "我懂了"));
             r.hear(picture(210, "小李", "beef"));
             r.hear(flower("小李"));
             r.hear(text(220, "小张", "我懂了"));
             r.hear(text(230, "小李", "我懂了")); // said twice, sent once here
             r.take(r.replay.close());
         },
         {"T:小张:我懂了", "T:小李:我懂了"}},
        {"flowers shown before the loss are not shown again; older ones neither; new ones are",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             r.hear(flower("小张"));
             r.take(r.replay.reopen(QStringLiteral("我"), 500));
             r.hear(flower("小赵")); // ahead of the oldest line asked, which is older than what was shown
             r.hear(text(150, "王老师", "older"));
             r.hear(flower("小赵"));
             r.hear(text(200, "王老师", "a"));
             r.hear(flower("小张"));
             r.hear(flower("小张"));
             r.hear(text(300, "王老师", "b"));
             r.hear(flower("小赵"));
             r.take(r.replay.close());
         },
         {"T:王老师:a", "F:小张:", "F:小张:", "T:王老师:b", "F:小赵:"}},
        {"nothing said before the window first entered the room",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 1000);
             r.take(r.replay.reopen(QStringLiteral("我"), 2000));
             r.hear(text(900, "王老师", "before"));
             r.hear(text(1500, "王老师", "during"));
             r.take(r.replay.close());
         },
         {"T:王老师:during"}},
        {"a second entry closes the first replay; a flood refill shows the history afresh",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.take(r.replay.reopen(QStringLiteral("我"), 500));
             r.hear(text(300, "王老师", "first"));
             r.take(r.replay.reopen(QStringLiteral("我"), 900));
             r.hear(text(300, "王老师", "first"));
             r.hear(text(800, "王老师", "second"));
             r.take(r.replay.close());
             r.replay.forget();
             r.hear(text(300, "王老师", "first"));
             r.hear(flower("小张"));
         },
         {"T:王老师:first", "T:王老师:second", "T:王老师:first", "F:小张:"}},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        Replay r;
        c.run(r);
        EXPECT_EQ(r.out, c.expected);
        EXPECT_FALSE(r.replay.isOpen());
    }
}

} // namespace chatreplay
