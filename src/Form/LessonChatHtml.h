#pragma once

// The HTML pieces the lesson chat writes into its display. Every name and
// text that comes from a user is escaped here; the only markup that survives
// in a message body is the emoticon tag naming one of the program's own
// emoticon pictures.

#include <QString>

#include <string>

namespace LessonChat {

// How message times are written and read.
extern const char kTimeFormat[];
// The resource folder of the emoticons, as their tags name it.
extern const char kFacePrefix[];

// The name line above a message: own messages in blue, others' in black; a
// picture message's background is #fdfdfd.
QString nameLine(const QString &name, bool own, bool picture);
// The time line that continues the name's paragraph; a picture message's
// time is always black.
QString timeLine(const QString &time, bool own, bool picture);
// "<sender> 送给老师" and the flower picture.
QString flowerLine(const QString &sender);
// A grey notice line.
QString greyLine(const QString &text);
// A message text as display HTML: escaped, "<img src=":/Face/Resources/
// Face/<name>"/>" tags of existing emoticons kept, line breaks as "<br>".
QString messageBody(const QString &text);
// "image" for the picture suffixes the chat stores (".jpg", ".png", ".bmp",
// ".gif" and the same without the dot, case-sensitive); else empty.
QString imageKind(const std::string &suffix);

} // namespace LessonChat
