#pragma once

#include <QStringList>

// Collects the Qt log lines written while it exists, from any thread. One
// at a time; the connect-warning guard is back in place when it goes.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // Lines that start with the prefix.
    QStringList linesStartingWith(const QString &prefix) const;
    bool has(const QString &line) const { return lines().contains(line); }
    // Whether a line holds the text anywhere.
    bool mentions(const QString &text) const { return !lines().filter(text).isEmpty(); }
    // The lines so far, leaving none.
    QStringList take();
};
