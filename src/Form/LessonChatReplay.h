#pragma once

// The lesson chat's received lines, and what the room said while the window
// was out of it. Once the room is entered again, the window asks the room's
// history before that entry, page after page (the newest first), back to the
// last line it showed before its oldest loss; the lines in it that the window
// had not shown are shown once each, in the room's order, ahead of what was
// heard live meanwhile. Lines the window had shown, lines said before it
// first entered, and what this user sent himself are left out.
//
// What was shown is kept as runs: from each entry (the first, or one made
// again), everything the room said was heard, in the room's order, up to
// the newest line with a time and a number of flowers after it. Between two
// runs lies a loss whose history has not come yet (it was lost with the next
// loss); a later replay asks back to the oldest of them.
//
// The relay tells where a history answer's chat begins and ends, which
// request it answers, how many messages it held (controls too) and the time
// of each chat line in it (a flower's own signal has none); live lines heard
// meanwhile are held. When the history cannot be had (no answer within the
// time-out, or more pages than the replay asks), the replay shows what it
// has, says that earlier lines are missing and counts the rest as gone.
//
// Each history request is known by the id its sender returned. An answer is
// the open replay's page, the display's refill after a flood, or one whose
// asker is gone (a replay closed, cut or ended by a refill; a refill asked
// again since, failed or overdue): that one is dropped whole. No line of a
// history answer is ever shown as a live one.
//
// The refill after a flood holds the room's last 20 messages as of its
// answer. Live lines heard while it is on its way are held: the service took
// it after it said them, so its answer ends where they end. When it is
// found, every held line shows once, in the room's order: those the answer
// holds in their place among its lines, those it does not (a burst says
// more than 20 before the refill is taken) ahead of them. When it fails
// (also at a loss of the link it was asked on, or asked while the link was
// down) or is not answered by the request time-out, the held lines show as
// they were heard and a later answer is dropped. Plain logic, no Qt objects.

#include <QHash>
#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class LessonChatReplay
{
public:
    struct Line {
        // Missing: not a received line; the replay's note that earlier
        // lines of a loss could not be had.
        enum Kind { Text, Image, Flower, Missing };
        Kind kind = Text;
        qint64 time = 0;     // the room's time in ms; none (0) for a live flower
        QString nick;        // the sender's name in the room
        std::string content; // the text, or the picture's record
        std::string key;     // the text, or the picture's md5; empty for a flower
    };

    // Messages asked per page of history, and the most pages one replay asks.
    static const int kPageLimit = 100;
    static const int kMaxPages = 20;

    LessonChatReplay();

    // The user's own name in the room, and the room's time of his first
    // entry (0: not known).
    void entered(const QString &ownNick, qint64 enteredAt);
    // A line this window sent (key as for a received one).
    void sent(Line::Kind kind, const std::string &key);
    // A received line: what to show now. One of a history answer is kept
    // for the replay's page or the refill, or dropped; a live one is held
    // while a replay is open, or while a refill is on its way.
    std::vector<Line> received(const Line &line);
    // The room was entered again at the room's time enteredAt (0: not
    // known): a replay opens. One still open was cut by this loss: its live
    // lines are returned, and what it did not get is asked again.
    std::vector<Line> reopen(const QString &ownNick, qint64 enteredAt);
    bool isOpen() const { return m_open; }
    // The page of history to ask now: the time it ends before (-1: now).
    qint64 pageStart() const { return m_pageStart; }
    // That page was asked under the id ask (0: it could not be asked).
    void pageAsked(qint64 ask);
    // The answer to the history request ask begins: its code (200: found),
    // how many messages it held, the oldest one's time, and the times of its
    // chat lines in their order. False: its lines are dropped (nobody waits
    // for it any more, or the refill failed).
    bool historyBegins(qint64 ask, int code, int count, qint64 oldest, const std::vector<qint64> &chatTimes);
    // It has ended: what to show now. askMore: the replay needs the page
    // before it (pageStart()). A failed page (the link lost again) ends the
    // replay as the next entry would; a failed refill shows the live lines
    // held for it, as heard.
    std::vector<Line> historyEnds(qint64 ask, bool *askMore);
    // The history will not come (time-out): what there is, in order, after a
    // note that earlier lines are missing. A page that comes later is
    // dropped: the note has said it is missing.
    std::vector<Line> close();
    // The display was cleared and is filled again by the answer to the
    // history request ask (the flood pause): nothing shown counts any more,
    // an open replay ends unshown, and an older refill is replaced (what it
    // held was heard before this flood, which clears it). That answer, when
    // found, starts what is shown afresh once more (a replay opened
    // meanwhile ends unshown too) and shows its lines with the live ones
    // heard since the flood, each once (but for what this user sent since
    // the flood, shown as he sent it); should a replay have opened since,
    // and a line heard before that loss show ahead of the answer, the note
    // that lines of the loss are missing stands between.
    void refill(qint64 ask);
    // The refill ask has had no answer within the request time-out: the
    // lines held for it, as heard; its answer, should it still come, is
    // dropped.
    std::vector<Line> refillOverdue(qint64 ask);

private:
    // Whose lines the relay is handing on now.
    enum class Answer { None, Page, Refill, RefillFailed, Dropped };

    struct Run {
        qint64 start = 0; // the room's time from which it holds everything
        qint64 last = 0;  // the newest timed line heard (0: none yet)
        QSet<QString> seenAtLast;
        int flowersAfter = 0; // heard after `last` (after `start` while none)
    };

    // Nothing shown counts any more; an open replay ends unshown.
    void forget();
    std::vector<Line> heldForRefill();
    std::vector<Line> refilled();
    static bool sameLine(const Line &heard, const Line &answered);
    void timePage();
    void record(Run &run, const Line &line) const;
    std::vector<Line> cut();
    std::vector<Line> finish(bool complete);
    std::vector<Line> unshown();
    bool isOwn(const Line &line, std::deque<std::pair<Line::Kind, std::string>> &own) const;
    qint64 neededFrom() const;
    static QString keyOf(const Line &line);

    QString m_ownNick;
    qint64 m_firstEntry = 0;
    std::vector<Run> m_runs; // oldest first; a loss not yet replayed after each but the last
    // Own lines as sent, newest last (a bounded number), and how many of
    // them were sent since the last flood (shown as sent, after its clear).
    std::deque<std::pair<Line::Kind, std::string>> m_own;
    std::size_t m_ownSinceFlood = 0;

    bool m_open = false;
    std::vector<Line> m_held;    // live lines heard while open
    std::vector<Line> m_history; // the pages so far, oldest first
    qint64 m_pageStart = -1;
    int m_pages = 0;
    qint64 m_pageAsk = 0;   // the open replay's page on its way (0: none)
    qint64 m_refillAsk = 0; // the display's refill on its way (0: none)
    // Live lines heard while the refill is on its way and no replay is
    // open, in the order heard: they show with its answer, or as heard when
    // it fails or is overdue.
    std::vector<Line> m_refillHeld;
    // Of the lines held for the refill found now, how many were heard before
    // the loss of a replay it ended (0: none, or no replay was open).
    std::size_t m_refillLoss = 0;
    // The answer being received, and its page's lines.
    Answer m_answer = Answer::None;
    qint64 m_answerAsk = 0;
    std::vector<Line> m_page;
    int m_pageCode = 0;
    int m_pageCount = 0;
    qint64 m_pageOldest = 0;
    std::vector<qint64> m_pageTimes;
    qint64 m_fetchedFrom = 0; // the oldest time the pages reach (0: none yet)
};
