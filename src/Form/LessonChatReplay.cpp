#include "Form/LessonChatReplay.h"

#include <algorithm>

namespace {

// Own lines remembered: more than one loss's worth of typing.
const std::size_t kOwnKept = 100;

} // namespace

void LessonChatReplay::entered(const QString &ownNick, qint64 enteredAt)
{
    m_ownNick = ownNick;
    if (m_firstEntry == 0)
        m_firstEntry = enteredAt;
}

void LessonChatReplay::sent(Line::Kind kind, const std::string &key)
{
    m_own.emplace_back(kind, key);
    while (m_own.size() > kOwnKept)
        m_own.pop_front();
}

std::vector<LessonChatReplay::Line> LessonChatReplay::received(const Line &line)
{
    if (m_open) {
        m_held.push_back(line);
        return {};
    }
    record(line);
    return {line};
}

std::vector<LessonChatReplay::Line> LessonChatReplay::reopen(const QString &ownNick, qint64 enteredAt)
{
    std::vector<Line> out = close();
    if (!ownNick.isEmpty())
        m_ownNick = ownNick;
    m_open = true;
    m_reentry = enteredAt;
    return out;
}

std::vector<LessonChatReplay::Line> LessonChatReplay::close()
{
    if (!m_open)
        return {};
    m_open = false;
    // History before the entry, live lines after it; a flower goes with the
    // timed line before it, and ahead of any with the history (asked for at
    // the entry, it comes at once).
    std::vector<Line> older;
    std::vector<Line> live;
    bool inHistory = true;
    for (const Line &line : m_held) {
        if (line.kind != Line::Flower)
            inHistory = m_reentry <= 0 || line.time < m_reentry;
        (inHistory ? older : live).push_back(line);
    }
    m_held.clear();
    std::vector<Line> out = history(older);
    for (const Line &line : out)
        record(line);
    for (const Line &line : live) {
        record(line);
        out.push_back(line);
    }
    return out;
}

void LessonChatReplay::forget()
{
    m_open = false;
    m_held.clear();
    m_lastTime = 0;
    m_seenAtLast.clear();
    m_flowersSince.clear();
}

QString LessonChatReplay::keyOf(const Line &line)
{
    return QString::number(int(line.kind)) + QLatin1Char('|') + line.nick + QLatin1Char('|')
           + QString::fromStdString(line.key);
}

void LessonChatReplay::record(const Line &line)
{
    if (line.kind == Line::Flower) {
        ++m_flowersSince[line.nick];
        return;
    }
    if (line.time > m_lastTime) {
        m_lastTime = line.time;
        m_seenAtLast.clear();
        m_flowersSince.clear();
    }
    if (line.time == m_lastTime)
        m_seenAtLast.insert(keyOf(line));
}

std::vector<LessonChatReplay::Line> LessonChatReplay::history(const std::vector<Line> &lines)
{
    // What is older than the newest line shown, or than the window's first
    // entry, was shown already or said before the window came.
    const qint64 lower = std::max(m_lastTime, m_firstEntry);
    std::deque<std::pair<Line::Kind, std::string>> own = m_own;
    QHash<QString, int> shownFlowers = m_flowersSince;
    auto takeOwn = [&own](Line::Kind kind, const std::string &key) {
        const auto it = std::find(own.begin(), own.end(), std::make_pair(kind, key));
        if (it == own.end())
            return false;
        own.erase(it);
        return true;
    };
    // Flowers ahead of the first timed line are as old as it is.
    bool olderBefore = false;
    for (const Line &line : lines) {
        if (line.kind != Line::Flower) {
            olderBefore = line.time < lower;
            break;
        }
    }
    std::vector<Line> out;
    for (const Line &line : lines) {
        const bool mine = !m_ownNick.isEmpty() && line.nick == m_ownNick;
        if (line.kind == Line::Flower) {
            if (olderBefore || (mine && takeOwn(Line::Flower, std::string())))
                continue;
            // The first flowers of a sender after the newest timed line were
            // shown before the loss.
            int &shown = shownFlowers[line.nick];
            if (shown > 0) {
                --shown;
                continue;
            }
            out.push_back(line);
            continue;
        }
        olderBefore = line.time < lower;
        if (olderBefore || (line.time == m_lastTime && m_seenAtLast.contains(keyOf(line))))
            continue;
        if (mine && takeOwn(line.kind, line.key))
            continue;
        out.push_back(line);
    }
    return out;
}
