/*
 * Builds the HTML fragments the lesson chat inserts: name, time, flower and notice lines from
 * fixed templates, and message bodies that are escaped whole before emoticon tags are put back.
 * Every user string goes through toHtmlEscaped before it reaches a template.
 */
#include "Form/LessonChatHtml.h"

#include <QFile>
#include <QRegularExpression>

namespace LessonChat {

const char kTimeFormat[] = "yyyy-MM-dd hh:mm:ss";
const char kFacePrefix[] = ":/Face/Resources/Face/";

namespace {

const char kOwnColour[] = "#0367b1";
const char kOthersColour[] = "#000000";

} // namespace

QString nameLine(const QString &name, bool own, bool picture)
{
    // The multi-argument arg fills %1 to %3 in one pass, so a % sequence inside the escaped name
    // is not substituted again.
    return QStringLiteral("<html><p style = \"width:224px; dir='ltr';margin-top:5px; margin-bottom:5px;"
                          "background-color:%1;color:%2;font-size:12px;\">%3     </p></html>")
        .arg(QLatin1String(picture ? "#fdfdfd" : "#ffffff"), QLatin1String(own ? kOwnColour : kOthersColour),
             name.toHtmlEscaped());
}

QString timeLine(const QString &time, bool own, bool picture)
{
    // For picture messages own is ignored; otherwise own lines take the blue.
    const char *colour = picture ? kOthersColour : (own ? kOwnColour : kOthersColour);
    return QStringLiteral("<html><body style = \"font-size:12px;\"><p style = \"width:224px;margin-top:5px; "
                          "margin-bottom:5px;background-color:%1;color:%2;\">%3</body></p></html>")
        .arg(QLatin1String(picture ? "#fdfdfd" : "#ffffff"), QLatin1String(colour), time.toHtmlEscaped());
}

QString flowerLine(const QString &sender)
{
    return QStringLiteral("<p style= \"margin-top:5px; margin-bottom:5px;\"><span style = "
                          "\"background-color:#fdfae9;\">%1 送给老师  <img "
                          "src=\":/ClassRight/Resources/ClassHall/ClassRight/send_flower.png\"/></span></p>")
        .arg(sender.toHtmlEscaped());
}

QString greyLine(const QString &text)
{
    return QStringLiteral("<p style=\"color:#a0a0a0;margin-top:5px; margin-bottom:5px;\"><span "
                          "style=\"background-color:#f8fafa\">%1</span></p>")
        .arg(text.toHtmlEscaped());
}

QString messageBody(const QString &text)
{
    // The escaped form of the tag the sender writes for an emoticon.
    static const QRegularExpression tag(
        QStringLiteral("&lt;img src=&quot;:/Face/Resources/Face/([^&/\\\\]{1,64})&quot; ?/&gt;"));
    const QString escaped = text.toHtmlEscaped();
    QString out;
    out.reserve(escaped.size());
    int from = 0;
    QRegularExpressionMatchIterator it = tag.globalMatch(escaped);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // For example, the sender's text <img src=":/Face/Resources/Face/1.png"/> arrives here
        // escaped, gives the group "1.png" and the path ":/Face/Resources/Face/1.png".
        const QString path = QLatin1String(kFacePrefix) + m.captured(1);
        out += escaped.midRef(from, m.capturedStart() - from);
        // Only an existing picture turns back into a real tag; an unknown name stays as escaped
        // text.
        if (QFile::exists(path))
            out += QStringLiteral("<img src=\"%1\"/>").arg(path);
        else
            out += m.capturedRef(0);
        from = m.capturedEnd();
    }
    out += escaped.midRef(from);
    // Done last, on the escaped text, so the inserted <br> is never escaped itself.
    out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return out;
}

QString imageKind(const std::string &suffix)
{
    static const char *const kinds[] = {".jpg", ".png", ".bmp", ".gif", "jpg", "png", "bmp", "gif"};
    // Exact comparison: ".JPG" or "jpeg" give an empty string.
    for (const char *kind : kinds)
        if (suffix == kind)
            return QStringLiteral("image");
    return QString();
}

} // namespace LessonChat
