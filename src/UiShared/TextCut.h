#pragma once

#include <QString>

// Length and prefix of a text counted in what a reader sees as characters
// (grapheme clusters), so that a cut never splits a surrogate pair, an emoji
// sequence or a base letter from its combining marks.
namespace TextCut {

int length(const QString &text);
// The first n characters of text (all of it when it is shorter).
QString left(const QString &text, int n);
// text when it has at most maxChars characters; otherwise its first
// keepChars characters followed by tail. *cut tells which happened.
QString shorten(const QString &text, int maxChars, int keepChars, const QString &tail, bool *cut = nullptr);

} // namespace TextCut
