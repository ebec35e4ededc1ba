#pragma once

#include <QString>
#include <QtGlobal>

// The HTML the chat displays is made of these lines. Names and message texts
// come from peers: they are escaped here, so that a message can never draw
// markup, fake a name or time line, or show a local file. The only markup a
// message keeps is an emoticon tag naming one of the program's own emoticons.
namespace ChatHtml {

enum class NameStyle { Own, Other, History };

// The name line above a message: the escaped name followed by five blanks.
QString nameLine(NameStyle style, const QString &name);
// The grey line under the name (also the look of the chat's notices); the
// text is escaped.
QString timeLine(const QString &time);
// A message text as HTML: escaped, with exact emoticon tags
// <img src=":/Face/Resources/Face/<file>"/> of a known emoticon restored and
// every "\n" turned into "<br>".
QString messageBody(const QString &text);
// Whether path is the resource path of one of the emoticons.
bool isEmoticon(const QString &path);

// "yyyy-MM-dd hh:mm:ss" of a time text given in that format; empty when it
// does not parse.
QString normalisedTime(const QString &time);
// "yyyy-MM-dd hh:mm:ss" local time of a message time in milliseconds since
// 1970 (whole seconds); empty for times no date holds.
QString timeTextFromMs(qint64 msecs);

} // namespace ChatHtml
