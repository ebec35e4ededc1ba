#pragma once

// One ordered log of the calls the lesson window makes outside itself: each
// entry a call name and its arguments as texts. Written from any thread.

#include <mutex>
#include <string>
#include <vector>

class CallLog
{
public:
    struct Entry {
        std::string call;
        std::vector<std::string> args;
    };

    void add(const std::string &call, std::vector<std::string> args = {})
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(Entry{call, std::move(args)});
    }
    std::vector<Entry> entries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    // "call arg arg ..." per entry.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const Entry &e : entries()) {
            std::string line = e.call;
            for (const std::string &a : e.args)
                line += " " + a;
            out.push_back(line);
        }
        return out;
    }
    // The lines of one call.
    std::vector<std::string> linesOf(const std::string &call) const
    {
        std::vector<std::string> out;
        for (const std::string &l : lines())
            if (l == call || l.rfind(call + " ", 0) == 0)
                out.push_back(l);
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};
