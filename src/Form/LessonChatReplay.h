#pragma once

// The lesson chat's received lines, and what the room said while the window
// was out of it. Once the room is entered again, the window asks the room's
// history up to that entry; the lines in it that the window had not shown
// (said during the loss) are shown once each, in the room's order, ahead of
// what was heard live meanwhile. Lines the window had shown, lines said
// before it first entered, and what this user sent himself are left out.
//
// The relay hands history on as it hands on live messages, and a flower
// without its time, so the replay tells them apart by time and by place:
// while it is open every received line is held back; texts and pictures
// carry the room's time (the history's lie before the entry, live ones do
// not); a flower goes with the timed line before it, since the history
// arrives in one run, oldest first. Plain logic, no Qt objects.

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class LessonChatReplay
{
public:
    struct Line {
        enum Kind { Text, Image, Flower };
        Kind kind = Text;
        qint64 time = 0;     // the room's time in ms; none (0) for a flower
        QString nick;        // the sender's name in the room
        std::string content; // the text, or the picture's record
        std::string key;     // the text, or the picture's md5; empty for a flower
    };

    // The user's own name in the room, and the room's time of his first
    // entry (0: not known).
    void entered(const QString &ownNick, qint64 enteredAt);
    // A line this window sent (key as for a received one).
    void sent(Line::Kind kind, const std::string &key);
    // A received line: what to show now (nothing while a replay is open).
    std::vector<Line> received(const Line &line);
    // The room was entered again at the room's time enteredAt (0: not
    // known): a replay opens; an open one is closed first and its lines are
    // returned. The history to ask for ends at enteredAt.
    std::vector<Line> reopen(const QString &ownNick, qint64 enteredAt);
    bool isOpen() const { return m_open; }
    // The history's run has ended (or will not come): what to show, in order.
    std::vector<Line> close();
    // The display was cleared and is filled again from the room's history
    // (the flood pause): nothing shown counts any more, an open replay ends
    // unshown.
    void forget();

private:
    void record(const Line &line);
    std::vector<Line> history(const std::vector<Line> &lines);
    static QString keyOf(const Line &line);

    QString m_ownNick;
    qint64 m_firstEntry = 0;
    // The newest time of a timed line shown, the keys of those shown at that
    // time, and the flowers shown since (per sender).
    qint64 m_lastTime = 0;
    QSet<QString> m_seenAtLast;
    QHash<QString, int> m_flowersSince;
    // Own lines as sent, newest last (a bounded number).
    std::deque<std::pair<Line::Kind, std::string>> m_own;
    bool m_open = false;
    qint64 m_reentry = 0;
    std::vector<Line> m_held;
};
