// The lesson chat's replay of what the room said while the window was out
// of it, as a table of received lines: what shows, once, in which order.

#include "Form/LessonChatReplay.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace chatreplay {

using Line = LessonChatReplay::Line;

// Builds a Text line whose content and key are both the body, so shown() renders text(200, "王老师",
// "a") as "T:王老师:a".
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

// Starts from text() so the key stays the md5, then swaps the content for a JSON object holding
// it. shown() prints only the key, so picture(300, "王老师", "0123") renders as "I:王老师:0123".
Line picture(qint64 time, const char *nick, const char *md5)
{
    Line l = text(time, nick, md5);
    l.kind = Line::Image;
    l.content = std::string("{\"md5\":\"") + md5 + "\"}";
    return l;
}

// A flower as the history holds it (at its time); heard live it has none.
Line flower(const char *nick, qint64 time = 0)
{
    // Neither content nor key is set, so shown() renders every flower as kind and nick followed by
    // a bare colon, e.g. "F:小张:".
    Line l;
    l.kind = Line::Flower;
    l.time = time;
    l.nick = QString::fromUtf8(nick);
    return l;
}

// Renders a line as the string the tables compare. A Missing line becomes "M", the note that
// earlier lines are missing. Any kind other than Text or Image prints as "F".
std::string shown(const Line &l)
{
    if (l.kind == Line::Missing)
        return "M";
    const char *kind = l.kind == Line::Text ? "T" : (l.kind == Line::Image ? "I" : "F");
    return std::string(kind) + ":" + l.nick.toStdString() + ":" + l.key;
}

// Drives one LessonChatReplay and appends everything it hands back to out, in order. Page requests
// and refills draw their ids from the one lastAsk counter, so the ids are distinct and increasing
// across both kinds.
struct Replay {
    LessonChatReplay replay;
    std::vector<std::string> out;
    // Starts at 0, so the first id handed out is 1; the tables use 0 and lastAsk + 7 as ids never
    // issued.
    qint64 lastAsk = 0;
    qint64 pageAsk = 0; // the replay's page asked last
    void take(const std::vector<Line> &lines)
    {
        for (const Line &l : lines)
            out.push_back(shown(l));
    }
    // Whatever received() releases is recorded: nothing while the line is held for an open replay
    // or refill, or several lines at once.
    void hear(const Line &l) { take(replay.received(l)); }
    // The room entered again: the replay opens and asks its first page.
    void reopen(const QString &nick, qint64 at)
    {
        // What reopen() returns is recorded before the first page is asked, so pageAsked() gets an
        // id issued after the reopen.
        take(replay.reopen(nick, at));
        askPage();
    }
    void askPage()
    {
        // pageAsk is updated first, so page() answers the request just made.
        pageAsk = ++lastAsk;
        replay.pageAsked(pageAsk);
    }
    // The flood pause: the display's refill is asked; its id.
    qint64 flood()
    {
        // Returns the id so a row can answer, fail or time out this refill later with answer(),
        // failed(id) or refillOverdue().
        replay.refill(++lastAsk);
        return lastAsk;
    }
    // A page of history as the relay hands it on: its facts first (count:
    // the messages it held, controls too; -1 its chat lines only), then
    // its chat lines (a flower without its time), then its end. A further
    // page asked shows as "ask:<the time it ends before>".
    void page(const std::vector<Line> &lines, int count = -1, qint64 oldest = 0)
    {
        answer(pageAsk, lines, count, oldest);
    }
    // The answer to the request ask, found.
    void answer(qint64 ask, const std::vector<Line> &lines, int count = -1, qint64 oldest = 0)
    {
        // Every line's time is reported in the page's facts, flowers included, before the loop
        // below clears the flowers' times.
        std::vector<qint64> times;
        for (const Line &l : lines)
            times.push_back(l.time);
        // Without a given oldest, the page's first line sets it: page({text(150, …), text(200,
        // …)}) reports 150. An empty page leaves 0.
        if (oldest == 0 && !lines.empty())
            oldest = lines.front().time;
        // 200 is passed for a found answer and 415 in failed(). With count left at -1 the page
        // reports its own size; the paging rows pass kPageLimit to report a page full of messages,
        // controls included.
        replay.historyBegins(ask, 200, count < 0 ? int(lines.size()) : count, oldest, times);
        // Lines are copied, so clearing a flower's time does not touch the caller's vector.
        // Flowers are then heard as they come live, without a time.
        for (Line l : lines) {
            if (l.kind == Line::Flower)
                l.time = 0;
            hear(l);
        }
        // The end comes only after every line of the page has been heard.
        end(ask);
    }
    // The answer failed (the link lost again).
    void failed() { failed(pageAsk); }
    void failed(qint64 ask)
    {
        // A failed answer reports no messages and no times, then ends through the same path as a
        // found one.
        replay.historyBegins(ask, 415, 0, 0, {});
        end(ask);
    }
    void end(qint64 ask)
    {
        // historyEnds() sets more when the replay wants an earlier page. The harness then records
        // "ask:" with pageStart(), the time that page ends before, and asks it under a new id. A
        // full page whose oldest is 4000 therefore leaves "ask:4000".
        bool more = false;
        take(replay.historyEnds(ask, &more));
        if (more) {
            out.push_back("ask:" + std::to_string(replay.pageStart()));
            askPage();
        }
    }
};

// A row: what happens, and what shows, in order; every replay ends closed.
struct Case {
    // Passed to SCOPED_TRACE, so a failing row is named in the report.
    const char *what;
    // Drives a fresh Replay; whatever it records in out is compared with expected.
    std::function<void(Replay &)> run;
    std::vector<std::string> expected;
};

// Each row gets its own Replay, so no state carries between rows. After its run, out must match
// exactly, and the replay must be closed: every row has to answer, fail or close what it opened.
void runTable(const std::vector<Case> &table)
{
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        Replay r;
        c.run(r);
        EXPECT_EQ(r.out, c.expected);
        EXPECT_FALSE(r.replay.isOpen());
    }
}

TEST(LessonChatReplayTest, WhatTheRoomSaidDuringALossShowsOnceInItsPlace)
{
    const std::vector<Case> table = {
        {"what was shown stays shown once; what came during the loss follows it; live lines held until then",
         [](Replay &r) {
             // Lines the room said before this first entry, at 100, are never replayed (see the
             // row entered at 1000).
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             r.reopen(QStringLiteral("我"), 500);
             // The first page ends before the reopen time.
             EXPECT_EQ(r.replay.pageStart(), 500);
             // The line is held while the replay is open. expected shows it only after the page's
             // lines.
             r.hear(text(600, "王老师", "live")); // heard before the history came
             // 150 is older than "a", the last line shown, so it is dropped, and "a" itself is not
             // repeated. "same ms" shares its time but has a different key, so it shows, followed
             // by the picture at 300.
             r.page({text(150, "王老师", "older"), text(200, "王老师", "a"), text(200, "王老师", "same ms"),
                     picture(300, "王老师", "0123")});
             r.hear(text(700, "王老师", "after"));
         },
         {"T:王老师:a", "T:王老师:same ms", "I:王老师:0123", "T:王老师:live", "T:王老师:after"}},
        {"own lines are not shown again; another's equal line is",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("小李"), 100);
             // sent() records own lines by kind and content. A history line from this nick that
             // matches a record is dropped, once per record; the flower matches with no content.
             r.replay.sent(Line::Text, "我懂了");
             r.replay.sent(Line::Image, "beef");
             r.replay.sent(Line::Flower, std::string());
             r.reopen(QStringLiteral("小李"), 500);
             // 小李's "我懂了" at 200, the picture and the flower match what was sent. 小张's equal text
             // is another nick's, so it shows. 小李's second "我懂了" at 230 shows because only one was
             // sent.
             r.page({text(200, "小李", "我懂了"), picture(210, "小李", "beef"), flower("小李", 215),
                     text(220, "小张", "我懂了"), text(230, "小李", "我懂了")}); // said twice, sent once here
         },
         {"T:小张:我懂了", "T:小李:我懂了"}},
        {"flowers shown before the loss are not shown again; older ones neither; new ones are",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             // A live flower shows at once while no replay is open.
             r.hear(flower("小张"));
             r.reopen(QStringLiteral("我"), 500);
             // The flowers at 140 and 160 are older than "a" and are dropped. Of 小张's two flowers
             // after it, one matches the flower already shown and is dropped, so one "F:小张:"
             // follows. "b" and 小赵's flower at 310 show.
             r.page({flower("小赵", 140), text(150, "王老师", "older"), flower("小赵", 160), text(200, "王老师", "a"),
                     flower("小张", 210), flower("小张", 220), text(300, "王老师", "b"), flower("小赵", 310)});
         },
         {"T:王老师:a", "F:小张:", "F:小张:", "T:王老师:b", "F:小赵:"}},
        {"nothing said before the window first entered the room",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 1000);
             r.reopen(QStringLiteral("我"), 2000);
             // 900 is before the entry at 1000 and is dropped; 1500 falls in the loss and shows.
             r.page({text(900, "王老师", "before"), text(1500, "王老师", "during")});
         },
         {"T:王老师:during"}},
        {"a second entry cuts the first replay: its loss comes with the next one; a flood refill shows the "
         "history afresh",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             r.reopen(QStringLiteral("我"), 500);
             r.hear(text(600, "王老师", "live")); // heard between the two losses
             // Entering again cuts the first replay. expected shows the held "live" before any
             // page line, and the second replay's page spans both losses.
             r.reopen(QStringLiteral("我"), 900);
             // "a" and "live" were already shown and are dropped; "first" and "second" show.
             r.page({text(200, "王老师", "a"), text(300, "王老师", "first"), text(600, "王老师", "live"),
                     text(800, "王老师", "second")});
             // The refill's answer is shown afresh, so "first" appears a second time, followed by
             // the flower.
             r.answer(r.flood(), {text(300, "王老师", "first"), flower("小张", 850)});
         },
         {"T:王老师:a", "T:王老师:live", "T:王老师:first", "T:王老师:second", "T:王老师:first", "F:小张:"}},
        {"a flower heard as the room is entered again, before the history, shows after it",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             r.hear(flower("小张"));
             r.reopen(QStringLiteral("我"), 500);
             // Heard after the reopen, so it is held until the page ends and shows last.
             r.hear(flower("小赵"));
             // 小张's flower at 250 matches the one shown before the loss, so it is not repeated.
             r.page({text(150, "王老师", "older"), text(200, "王老师", "a"), flower("小张", 250),
                     text(300, "王老师", "b")});
         },
         {"T:王老师:a", "F:小张:", "T:王老师:b", "F:小赵:"}},
        {"two losses, the first one's history lost with the second: both come, what was heard between does not",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             r.reopen(QStringLiteral("我"), 500);
             // These three lines show, once each, before the second page's lines, as expected
             // lists them after "a".
             r.hear(flower("小张")); // heard between the losses
             r.hear(text(600, "王老师", "c"));
             r.hear(flower("小王"));
             // The first replay's page fails, so its loss is covered by the second replay's page,
             // which spans both.
             r.failed();
             r.reopen(QStringLiteral("我"), 900);
             // Of the lines the page holds, those heard between the losses (小张 at 520, "c", 小王)
             // are dropped. "b", 小赵, 小刘 and "d" show.
             r.page({text(200, "王老师", "a"), text(300, "王老师", "b"), flower("小赵", 310), flower("小张", 520),
                     text(600, "王老师", "c"), flower("小王", 650), flower("小刘", 700), text(800, "王老师", "d")});
         },
         {"T:王老师:a", "F:小张:", "T:王老师:c", "F:小王:", "T:王老师:b", "F:小赵:", "F:小刘:", "T:王老师:d"}},
        {"pages of controls: earlier pages are asked back to the last line shown",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             r.reopen(QStringLiteral("我"), 5000);
             // A page full of controls (kPageLimit messages, no chat lines) whose oldest is 4000
             // asks the page before it: "ask:4000".
             r.page({}, LessonChatReplay::kPageLimit, 4000);
             // Still a full page, reaching 1000, above the last line shown at 200, so it asks
             // again: "ask:1000".
             r.page({text(1500, "王老师", "b")}, LessonChatReplay::kPageLimit, 1000);
             // This page reaches back to "a", so nothing further is asked. Lines are shown oldest
             // first across pages: "c" from this page, then "b" from the one before.
             r.page({text(150, "王老师", "older"), text(200, "王老师", "a"), text(300, "王老师", "c")},
                    LessonChatReplay::kPageLimit, 150);
         },
         {"T:王老师:a", "ask:4000", "ask:1000", "T:王老师:c", "T:王老师:b"}},
        {"the history not come in time: what there is, after a note that earlier lines are missing",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             r.reopen(QStringLiteral("我"), 5000);
             r.hear(text(5100, "王老师", "live"));
             // Full and still above "a", so another page is asked ("ask:4000"), and it never
             // comes.
             r.page({text(4500, "王老师", "d")}, LessonChatReplay::kPageLimit, 4000);
             // close() on time-out returns the note, what the pages held, then the held live line.
             // After that, live lines show as they come.
             r.take(r.replay.close());
             r.hear(text(5200, "王老师", "after"));
         },
         {"T:王老师:a", "ask:4000", "M", "T:王老师:d", "T:王老师:live", "T:王老师:after"}},
        {"more pages than a replay asks: what they hold, after the note",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             r.reopen(QStringLiteral("我"), 100000);
             // Each page is full and ends 1000 earlier: page 1 has oldest 99000 and holds "newest"
             // at 99500.
             for (int page = 1; page <= LessonChatReplay::kMaxPages; ++page) {
                 const qint64 oldest = 100000 - page * 1000;
                 r.page(page == 1 ? std::vector<Line>{text(oldest + 500, "王老师", "newest")} : std::vector<Line>(),
                        LessonChatReplay::kPageLimit, oldest);
                 if (page < LessonChatReplay::kMaxPages) {
                     // Every page but the last asks the next with its own oldest, e.g.
                     // "ask:99000"; the marker is popped so expected stays short.
                     ASSERT_EQ(r.out.back(), "ask:" + std::to_string(oldest));
                     r.out.pop_back();
                 }
             }
         },
         {"T:王老师:a", "M", "T:王老师:newest"}},
    };
    runTable(table);
}

// Each history answer goes to the request it answers, whatever is open when
// it comes: one whose asker is gone shows nothing, never as live lines.
TEST(LessonChatReplayTest, AHistoryAnswerShowsOnlyForTheRequestItAnswers)
{
    const std::vector<Case> table = {
        {"a page that comes after its replay's time-out is dropped: the note said it is missing",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             r.reopen(QStringLiteral("我"), 500);
             r.hear(text(600, "王老师", "live"));
             // The replay is closed here, so the page answering its id, given below, shows
             // nothing.
             r.take(r.replay.close());
             r.page({text(150, "王老师", "older"), text(200, "王老师", "a"), text(300, "王老师", "during")});
             r.hear(text(700, "王老师", "after"));
         },
         {"T:王老师:a", "M", "T:王老师:live", "T:王老师:after"}},
        {"a page of a replay cut by the next entry is dropped: the next replay takes only its own",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             r.reopen(QStringLiteral("我"), 500);
             // The first replay's request id is kept, to answer it after the second entry.
             const qint64 first = r.pageAsk;
             r.reopen(QStringLiteral("我"), 900);
             // Answers the cut replay's request: dropped, and the second replay stays open.
             r.answer(first, {text(200, "王老师", "a"), text(300, "王老师", "first")});
             EXPECT_TRUE(r.replay.isOpen());
             r.page({text(200, "王老师", "a"), text(300, "王老师", "first"), text(800, "王老师", "second")});
         },
         {"T:王老师:a", "T:王老师:first", "T:王老师:second"}},
        {"a page of a replay the flood ended is dropped; the refill's lines show",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             r.reopen(QStringLiteral("我"), 500);
             r.hear(text(600, "王老师", "live"));
             // Asking a refill ends the open replay; its later page shows nothing.
             const qint64 refill = r.flood();
             r.page({text(200, "王老师", "a"), text(300, "王老师", "during")});
             // The refill's lines show; "live", held until now, shows through it once.
             r.answer(refill, {text(300, "王老师", "during"), text(600, "王老师", "live")});
             r.hear(text(700, "王老师", "after"));
         },
         {"T:王老师:a", "T:王老师:during", "T:王老师:live", "T:王老师:after"}},
        {"the refill answered while a later entry's replay is open starts what is shown afresh: the replay "
         "ends unshown, its page is dropped",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             // This refill is asked before the loss and answered after the next entry.
             const qint64 refill = r.flood();
             r.reopen(QStringLiteral("我"), 500);
             r.hear(text(600, "王老师", "live"));
             // The refill's answer is shown afresh ("a" repeats) and ends the open replay without
             // showing it.
             r.answer(refill, {text(200, "王老师", "a"), text(300, "王老师", "during"), text(600, "王老师", "live")});
             EXPECT_FALSE(r.replay.isOpen());
             r.page({text(200, "王老师", "a"), text(300, "王老师", "during")});
             r.hear(text(700, "王老师", "after"));
             // The next loss is replayed from the refill's last line on.
             r.reopen(QStringLiteral("我"), 1000);
             // "live" and "after" were shown already and are dropped; only "later" shows.
             r.page({text(600, "王老师", "live"), text(700, "王老师", "after"), text(900, "王老师", "later")});
         },
         {"T:王老师:a", "T:王老师:a", "T:王老师:during", "T:王老师:live", "T:王老师:after", "T:王老师:later"}},
        {"only the last refill's answer shows; a failed one shows nothing and leaves the replay be",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             const qint64 older = r.flood();
             const qint64 newer = r.flood();
             // A refill that is not the latest is dropped.
             r.answer(older, {text(150, "王老师", "x")});
             // The latest refill's lines show afresh.
             r.answer(newer, {text(150, "王老师", "x"), text(160, "王老师", "y")});
             const qint64 failed = r.flood();
             r.reopen(QStringLiteral("我"), 500);
             // This refill fails while a replay is open; it shows nothing, and the replay stays
             // open.
             r.failed(failed);
             EXPECT_TRUE(r.replay.isOpen());
             // expected holds x and y twice: once from the newer refill, then again with z from
             // this page.
             r.page({text(150, "王老师", "x"), text(160, "王老师", "y"), text(300, "王老师", "z")});
         },
         {"T:王老师:x", "T:王老师:y", "T:王老师:x", "T:王老师:y", "T:王老师:z"}},
        {"an answer to nothing asked (or asked before the window) is dropped, open replay or not",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             // 0 was never issued, so this is dropped.
             r.answer(0, {text(150, "王老师", "x")});
             // An id beyond lastAsk was never issued, so it is dropped even with no replay open.
             r.answer(r.lastAsk + 7, {text(160, "王老师", "y")});
             r.reopen(QStringLiteral("我"), 500);
             // Dropped as well while a replay is open, which stays open.
             r.answer(r.lastAsk + 7, {text(170, "王老师", "z")});
             EXPECT_TRUE(r.replay.isOpen());
             // "x" shows here because the earlier answer holding it was dropped.
             r.page({text(150, "王老师", "x"), text(300, "王老师", "w")});
         },
         {"T:王老师:x", "T:王老师:w"}},
        {"a line heard while the refill is on its way shows once, through the refill, which holds it",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             const qint64 refill = r.flood();
             // Heard while the refill is on its way: held, not shown now.
             r.hear(text(300, "王老师", "during"));
             r.hear(flower("小明"));
             // The answer holds both held lines, so each shows once, through it. "a" shows again
             // because the refill's answer is shown afresh.
             r.answer(refill, {text(200, "王老师", "a"), text(300, "王老师", "during"), flower("小明", 300)});
             r.hear(text(400, "王老师", "after"));
         },
         {"T:王老师:a", "T:王老师:a", "T:王老师:during", "F:小明:", "T:王老师:after"}},
        {"a refill that fails shows the lines heard meanwhile, as they were heard",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             const qint64 refill = r.flood();
             r.hear(text(300, "王老师", "during"));
             // The failure releases the held line as it was heard.
             r.failed(refill);
             r.hear(text(400, "王老师", "after"));
         },
         {"T:王老师:a", "T:王老师:during", "T:王老师:after"}},
    };
    runTable(table);
}

// The refill after a flood: every live line heard while it is on its way
// shows once, in the room's order, and no line is held past its answer, its
// failure or its deadline.
TEST(LessonChatReplayTest, ARefillShowsEveryLineHeardForItOnce)
{
    const std::vector<Case> table = {
        {"a burst: lines heard beyond what the refill holds show ahead of its lines, once each",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             const qint64 refill = r.flood();
             // b1 and b2 are not in the refill's answer; they show ahead of its lines.
             r.hear(text(300, "小张", "b1"));
             r.hear(text(310, "小张", "b2"));
             r.hear(text(320, "小张", "b3"));
             r.hear(flower("小明"));
             r.hear(picture(330, "小张", "beef"));
             // b3, the flower and the picture were both heard and answered, and show once each, in
             // the answer's order.
             r.answer(refill, {text(320, "小张", "b3"), flower("小明", 325), picture(330, "小张", "beef")});
             r.hear(text(400, "王老师", "after"));
         },
         {"T:王老师:a", "T:小张:b1", "T:小张:b2", "T:小张:b3", "F:小明:", "I:小张:beef", "T:王老师:after"}},
        {"lines of the answer not heard here (said before the flood, or by this user) show in their place",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             const qint64 refill = r.flood();
             r.hear(text(300, "小张", "b"));
             // Two equal lines in one ms are held as two; the answer holds two and shows both.
             r.hear(text(300, "小张", "b")); // said twice in one ms
             // The lines at 200, 250 and 305 were not heard for this refill and show in their
             // place among its lines.
             r.answer(refill, {text(200, "王老师", "a"), text(250, "我", "own"), text(300, "小张", "b"),
                               text(300, "小张", "b"), text(305, "我", "own2")});
         },
         {"T:王老师:a", "T:王老师:a", "T:我:own", "T:小张:b", "T:小张:b", "T:我:own2"}},
        {"what this user sent since the flood showed as he sent it, not again with the refill; what he sent "
         "before it does",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("小李"), 100);
             // Sent before the flood: the refill shows it.
             r.replay.sent(Line::Text, "before");
             const qint64 refill = r.flood();
             // Sent after the flood: dropped from the refill's answer.
             r.replay.sent(Line::Text, "mine");
             r.hear(text(300, "小张", "b"));
             r.answer(refill, {text(150, "小李", "before"), text(300, "小张", "b"), text(310, "小李", "mine")});
         },
         {"T:小李:before", "T:小张:b"}},
        {"a refill overdue shows the lines held for it as heard, once; its answer that comes later is dropped",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             const qint64 refill = r.flood();
             r.hear(text(300, "小张", "b"));
             // Releases the held "b" as heard. The second call for the same id returns nothing.
             r.take(r.replay.refillOverdue(refill));
             r.take(r.replay.refillOverdue(refill));
             // With the refill overdue, live lines show at once.
             r.hear(text(400, "小张", "c"));
             // The overdue refill's late answer is dropped.
             r.answer(refill, {text(300, "小张", "b"), text(400, "小张", "c")});
             r.hear(text(500, "小张", "d"));
         },
         {"T:小张:b", "T:小张:c", "T:小张:d"}},
        {"a refill answered before its deadline is not overdue; an older one's deadline ends nothing",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             const qint64 older = r.flood();
             const qint64 refill = r.flood();
             r.hear(text(300, "小张", "b"));
             // The deadline of a refill that is no longer the latest releases nothing.
             r.take(r.replay.refillOverdue(older));
             r.answer(refill, {text(300, "小张", "b")});
             // Already answered, so its deadline releases nothing.
             r.take(r.replay.refillOverdue(refill));
         },
         {"T:小张:b"}},
        {"a refill that fails while a later entry's replay is open shows its lines as heard; the replay does "
         "not show them again",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             r.hear(text(200, "王老师", "a"));
             const qint64 refill = r.flood();
             r.hear(text(300, "小张", "b"));
             r.reopen(QStringLiteral("我"), 500);
             r.hear(text(600, "小张", "live"));
             // The failed refill releases "b". "live" stays held for the open replay.
             r.failed(refill);
             // "a" and "b" were shown and are dropped; "c" shows, then the held "live".
             r.page({text(200, "王老师", "a"), text(300, "小张", "b"), text(400, "小张", "c")});
         },
         {"T:王老师:a", "T:小张:b", "T:小张:c", "T:小张:live"}},
        {"a refill found while a later entry's replay is open, reaching back over the loss: every line heard "
         "shows once, around its lines",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             const qint64 refill = r.flood();
             r.hear(text(300, "小张", "b1"));
             r.hear(text(310, "小张", "b2"));
             r.reopen(QStringLiteral("我"), 500);
             r.hear(text(600, "小张", "live"));
             // b1 is not in the answer and shows first. The answer reaches back over the loss, so
             // the open replay ends with it, unanswered; "live" shows once, through the answer.
             r.answer(refill, {text(310, "小张", "b2"), text(550, "小张", "c"), text(600, "小张", "live")});
         },
         {"T:小张:b1", "T:小张:b2", "T:小张:c", "T:小张:live"}},
        {"... not reaching back over the loss: the note that lines of the loss are missing stands at it",
         [](Replay &r) {
             r.replay.entered(QStringLiteral("我"), 100);
             const qint64 refill = r.flood();
             r.hear(text(300, "小张", "b1"));
             r.hear(text(310, "小张", "b2"));
             r.reopen(QStringLiteral("我"), 500);
             r.hear(text(600, "小张", "live"));
             // The answer starts at 550, after the reopen at 500. The note that lines of the loss
             // are missing stands between b2 and the answer's lines.
             r.answer(refill, {text(550, "小张", "c"), text(600, "小张", "live")});
         },
         {"T:小张:b1", "T:小张:b2", "M", "T:小张:c", "T:小张:live"}},
    };
    runTable(table);
}

} // namespace chatreplay
