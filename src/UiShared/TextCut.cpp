/*
 * Counts and cuts text at grapheme boundaries found by QTextBoundaryFinder; shorten combines
 * length and left.
 */
#include "UiShared/TextCut.h"

#include <QTextBoundaryFinder>

namespace TextCut {

int length(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Each boundary after the start ends one grapheme, so an empty text counts 0.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString left(const QString &text, int n)
{
    if (n <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    int pos = 0;
    while (count < n) {
        const int next = finder.toNextBoundary();
        // The text runs out before n graphemes, so the whole text is the prefix.
        if (next == -1)
            return text;
        pos = next;
        ++count;
    }
    return text.left(pos);
}

QString shorten(const QString &text, int maxChars, int keepChars, const QString &tail, bool *cut)
{
    const bool tooLong = length(text) > maxChars;
    if (cut)
        *cut = tooLong;
    // Example: maxChars 10, keepChars 8, a 12-character text gives its first 8 characters plus
    // tail.
    return tooLong ? left(text, keepChars) + tail : text;
}

} // namespace TextCut
