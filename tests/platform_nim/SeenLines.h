/*
 * Collects short lines from any number of threads and answers counting queries on them; every
 * method takes the same mutex, so adds and queries may run concurrently.
 */
#pragma once

// What a test's callbacks (on whichever thread) saw, as short lines.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

class Lines
{
public:
    void add(const std::string &line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    int count(const std::string &line) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(std::count(m_lines.begin(), m_lines.end(), line));
    }
    int starting(const std::string &prefix) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A line matches when its first prefix.size() characters equal prefix; a shorter line
        // never matches, and an empty prefix counts every line.
        return int(std::count_if(m_lines.begin(), m_lines.end(),
                                 [&](const std::string &l) { return l.compare(0, prefix.size(), prefix) == 0; }));
    }
    std::vector<std::string> all() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy taken under the lock, so the caller may read it while other threads keep
        // adding.
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
