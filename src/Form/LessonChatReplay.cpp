#include "Form/LessonChatReplay.h"

#include <algorithm>
#include <limits>

namespace {

// Own lines remembered: more than one loss's worth of typing.
const std::size_t kOwnKept = 100;
// The service's code of a history answer that holds the messages.
const int kFound = 200;

} // namespace

LessonChatReplay::LessonChatReplay() : m_runs(1) {}

void LessonChatReplay::entered(const QString &ownNick, qint64 enteredAt)
{
    m_ownNick = ownNick;
    if (m_firstEntry != 0 || enteredAt <= 0)
        return;
    m_firstEntry = enteredAt;
    if (m_runs.size() == 1 && m_runs.front().start == 0)
        m_runs.front().start = enteredAt;
}

void LessonChatReplay::sent(Line::Kind kind, const std::string &key)
{
    m_own.emplace_back(kind, key);
    while (m_own.size() > kOwnKept)
        m_own.pop_front();
    ++m_ownSinceFlood;
}

std::vector<LessonChatReplay::Line> LessonChatReplay::received(const Line &line)
{
    switch (m_answer) {
    case Answer::Page:
        m_page.push_back(line);
        return {};
    case Answer::Dropped:
    case Answer::RefillFailed:
        return {};
    case Answer::Refill:
        m_page.push_back(line);
        return {};
    case Answer::None:
        if (m_open) {
            m_held.push_back(line);
            return {};
        }
        // Said before the service took the refill: its answer may hold it.
        if (m_refillAsk != 0) {
            m_refillHeld.push_back(line);
            return {};
        }
        break;
    }
    record(m_runs.back(), line);
    return {line};
}

std::vector<LessonChatReplay::Line> LessonChatReplay::reopen(const QString &ownNick, qint64 enteredAt)
{
    // An open replay is cut by this loss: what it did not get lies before
    // the run it opened, and this replay asks for it too.
    std::vector<Line> out = m_open ? cut() : std::vector<Line>();
    if (!ownNick.isEmpty())
        m_ownNick = ownNick;
    Run run;
    // Not known: the history is asked up to now, and no part of it is taken
    // as heard after the entry.
    run.start = enteredAt > 0 ? enteredAt : std::numeric_limits<qint64>::max();
    m_runs.push_back(run);
    m_open = true;
    m_pageStart = enteredAt > 0 ? enteredAt : -1;
    m_pages = 0;
    m_pageAsk = 0;
    m_fetchedFrom = std::numeric_limits<qint64>::max();
    return out;
}

void LessonChatReplay::pageAsked(qint64 ask)
{
    if (m_open)
        m_pageAsk = ask;
}

bool LessonChatReplay::historyBegins(qint64 ask, int code, int count, qint64 oldest,
                                     const std::vector<qint64> &chatTimes)
{
    // Whose answer it is was decided when it was asked, not by what is open
    // now: a page whose replay has closed would otherwise pass as live lines,
    // and a refill would be taken for a replay's page.
    m_answerAsk = ask;
    m_answer = Answer::Dropped;
    if (ask == 0)
        return false;
    if (ask == m_pageAsk && m_open) {
        m_pageAsk = 0;
        m_answer = Answer::Page;
        m_page.clear();
        m_pageCode = code;
        m_pageCount = count;
        m_pageOldest = oldest;
        m_pageTimes = chatTimes;
        return true;
    }
    if (ask != m_refillAsk)
        return false;
    m_refillAsk = 0;
    if (code != kFound) {
        m_answer = Answer::RefillFailed;
        return false;
    }
    // The room's last lines as of now: what is shown starts from them, and
    // a replay opened since the flood ends unshown. The live lines held for
    // the refill, and those an open replay held since its entry, are heard
    // after the flood: they show with the answer (refilled()).
    m_refillLoss = 0;
    if (m_open) {
        m_refillLoss = m_refillHeld.size();
        m_refillHeld.insert(m_refillHeld.end(), m_held.begin(), m_held.end());
    }
    forget();
    m_answer = Answer::Refill;
    m_page.clear();
    m_pageOldest = oldest;
    m_pageTimes = chatTimes;
    return true;
}

std::vector<LessonChatReplay::Line> LessonChatReplay::historyEnds(qint64 ask, bool *askMore)
{
    if (askMore)
        *askMore = false;
    if (ask != m_answerAsk || m_answer == Answer::None)
        return {};
    const Answer answer = m_answer;
    m_answer = Answer::None;
    m_answerAsk = 0;
    if (answer == Answer::RefillFailed)
        return heldForRefill();
    if (answer == Answer::Refill) {
        timePage();
        return refilled();
    }
    if (answer != Answer::Page)
        return {};
    if (m_pageCode != kFound)
        return cut();
    timePage();
    m_history.insert(m_history.begin(), m_page.begin(), m_page.end());
    m_page.clear();
    ++m_pages;
    // Fewer messages than asked: the room said nothing before them.
    if (m_pageCount < kPageLimit) {
        m_fetchedFrom = std::numeric_limits<qint64>::min();
        return finish(true);
    }
    if (m_pageOldest > 0)
        m_fetchedFrom = std::min(m_fetchedFrom, m_pageOldest);
    if (m_pageOldest > 0 && m_pageOldest <= neededFrom())
        return finish(true);
    const bool moved = m_pageOldest > 0 && (m_pageStart <= 0 || m_pageOldest < m_pageStart);
    if (!moved || m_pages >= kMaxPages)
        return finish(false);
    m_pageStart = m_pageOldest;
    if (askMore)
        *askMore = true;
    return {};
}

std::vector<LessonChatReplay::Line> LessonChatReplay::close()
{
    // A page being handed on ends at once (its run is delivered in one go).
    if (!m_open || m_answer == Answer::Page)
        return {};
    return finish(false);
}

void LessonChatReplay::refill(qint64 ask)
{
    forget();
    // An older refill still on its way is replaced: the lines held for it
    // were heard before this flood, which clears the display and all it
    // would have shown.
    m_refillHeld.clear();
    m_refillAsk = ask;
    m_ownSinceFlood = 0;
}

std::vector<LessonChatReplay::Line> LessonChatReplay::refillOverdue(qint64 ask)
{
    // Its answer, being handed on, has taken it already (and ends at once).
    if (ask == 0 || ask != m_refillAsk)
        return {};
    m_refillAsk = 0;
    return heldForRefill();
}

std::vector<LessonChatReplay::Line> LessonChatReplay::heldForRefill()
{
    // No refill: what was said meanwhile shows as it was heard, in the run
    // of the entry it followed (a replay opened since comes after it).
    std::vector<Line> out;
    out.swap(m_refillHeld);
    Run &run = m_open && m_runs.size() > 1 ? m_runs[m_runs.size() - 2] : m_runs.back();
    for (const Line &line : out)
        record(run, line);
    return out;
}

bool LessonChatReplay::sameLine(const Line &heard, const Line &answered)
{
    // A flower heard live has no time of its own.
    return heard.kind == answered.kind && heard.nick == answered.nick && heard.key == answered.key
           && (heard.time == 0 || heard.time == answered.time);
}

std::vector<LessonChatReplay::Line> LessonChatReplay::refilled()
{
    // The service took the refill after it said every line held for it, so
    // the answer ends where they end: those it holds are the last ones
    // heard, each matched from the end; any heard before them are older
    // than all it holds (a burst says more than the refill's 20 before the
    // refill is taken) and show ahead of it, as heard. Lines the answer has
    // that were not heard here (this user's own, or said before the flood)
    // are passed over. What this user sent since the flood shows as he sent
    // it, not again among them.
    std::deque<std::pair<Line::Kind, std::string>> own(
        m_own.end() - std::ptrdiff_t(std::min(m_ownSinceFlood, m_own.size())), m_own.end());
    m_page.erase(std::remove_if(m_page.begin(), m_page.end(), [&](const Line &line) { return isOwn(line, own); }),
                 m_page.end());
    std::size_t unheld = m_refillHeld.size();
    std::size_t j = m_page.size();
    while (unheld > 0) {
        std::size_t k = j;
        while (k > 0 && !sameLine(m_refillHeld[unheld - 1], m_page[k - 1]))
            --k;
        if (k == 0)
            break;
        j = k - 1;
        --unheld;
    }
    std::vector<Line> out(m_refillHeld.begin(), m_refillHeld.begin() + std::ptrdiff_t(unheld));
    // The room was entered again before the answer: the loss lies after the
    // line heard last before it. When that line shows ahead of the answer,
    // lines said during the loss before the answer's oldest are not had.
    if (m_refillLoss > 0 && m_refillLoss <= unheld) {
        Line note;
        note.kind = Line::Missing;
        out.insert(out.begin() + std::ptrdiff_t(m_refillLoss), note);
    }
    out.insert(out.end(), m_page.begin(), m_page.end());
    for (const Line &line : out)
        record(m_runs.back(), line);
    m_refillHeld.clear();
    m_refillLoss = 0;
    m_page.clear();
    return out;
}

void LessonChatReplay::timePage()
{
    // A flower takes its time from the answer, or, should the two not match,
    // from the timed line before it.
    if (m_pageTimes.size() == m_page.size()) {
        for (std::size_t i = 0; i < m_page.size(); ++i)
            m_page[i].time = m_pageTimes[i];
        return;
    }
    qint64 time = m_pageOldest;
    for (Line &line : m_page) {
        if (line.kind == Line::Flower)
            line.time = time;
        else
            time = line.time;
    }
}

void LessonChatReplay::forget()
{
    m_open = false;
    m_pageAsk = 0;
    m_held.clear();
    m_history.clear();
    m_page.clear();
    m_runs.assign(1, Run());
    m_runs.front().start = m_firstEntry;
}

QString LessonChatReplay::keyOf(const Line &line)
{
    return QString::number(int(line.kind)) + QLatin1Char('|') + line.nick + QLatin1Char('|')
           + QString::fromStdString(line.key);
}

void LessonChatReplay::record(Run &run, const Line &line) const
{
    if (line.kind == Line::Missing)
        return;
    if (line.kind == Line::Flower) {
        ++run.flowersAfter;
        return;
    }
    if (line.time > run.last) {
        run.last = line.time;
        run.seenAtLast.clear();
        run.flowersAfter = 0;
    }
    if (line.time == run.last)
        run.seenAtLast.insert(keyOf(line));
}

std::vector<LessonChatReplay::Line> LessonChatReplay::cut()
{
    // The live lines go to the run of the entry they followed; the loss
    // before it stays to be replayed.
    m_open = false;
    m_pageAsk = 0;
    m_history.clear();
    m_page.clear();
    std::vector<Line> out;
    out.swap(m_held);
    for (const Line &line : out)
        record(m_runs.back(), line);
    return out;
}

qint64 LessonChatReplay::neededFrom() const
{
    // The oldest loss not replayed follows the first run.
    const Run &first = m_runs.front();
    return first.last > 0 ? first.last : first.start;
}

bool LessonChatReplay::isOwn(const Line &line, std::deque<std::pair<Line::Kind, std::string>> &own) const
{
    if (m_ownNick.isEmpty() || line.nick != m_ownNick)
        return false;
    const auto it = std::find(own.begin(), own.end(), std::make_pair(line.kind, line.key));
    if (it == own.end())
        return false;
    own.erase(it);
    return true;
}

std::vector<LessonChatReplay::Line> LessonChatReplay::unshown()
{
    std::deque<std::pair<Line::Kind, std::string>> own = m_own;
    // The flowers heard after each run's newest timed line are the first
    // lines after it, as far as the pages reach back that far.
    std::vector<int> tail(m_runs.size(), 0);
    for (std::size_t k = 0; k < m_runs.size(); ++k) {
        const Run &run = m_runs[k];
        if (m_fetchedFrom <= (run.last > 0 ? run.last : run.start))
            tail[k] = run.flowersAfter;
    }
    std::vector<Line> out;
    for (const Line &line : m_history) {
        if (isOwn(line, own))
            continue;
        // The run the line falls in; none: said before the first entry.
        std::size_t k = m_runs.size();
        while (k > 0 && m_runs[k - 1].start > line.time)
            --k;
        if (k == 0)
            continue;
        const Run &run = m_runs[--k];
        if (run.last > 0
            && (line.time < run.last
                || (line.time == run.last && line.kind != Line::Flower && run.seenAtLast.contains(keyOf(line)))))
            continue;
        if (line.kind == Line::Flower && tail[k] > 0) {
            --tail[k];
            continue;
        }
        if (line.kind != Line::Flower && line.time > run.last)
            tail[k] = 0;
        out.push_back(line);
    }
    return out;
}

std::vector<LessonChatReplay::Line> LessonChatReplay::finish(bool complete)
{
    std::vector<Line> out;
    if (!complete) {
        Line note;
        note.kind = Line::Missing;
        out.push_back(note);
    }
    const std::vector<Line> lines = unshown();
    out.insert(out.end(), lines.begin(), lines.end());
    // Everything up to the entry now counts as shown (what could not be had
    // was said to be missing): one run from the first entry.
    Run merged;
    merged.start = m_runs.front().start;
    std::deque<std::pair<Line::Kind, std::string>> own = m_own;
    for (const Line &line : m_history) {
        if (!isOwn(line, own))
            record(merged, line);
    }
    for (const Line &line : m_held) {
        record(merged, line);
        out.push_back(line);
    }
    m_runs.assign(1, merged);
    m_open = false;
    m_pageAsk = 0;
    m_held.clear();
    m_history.clear();
    return out;
}
