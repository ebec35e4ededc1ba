#include "Chat/ChatHtml.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

#include "UiShared/FaceItemsWidget.h"

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
const int kMaxPath = 128;

const QSet<QString> &emoticons()
{
    static const QSet<QString> paths = [] {
        const QStringList list = FaceItemsWidget::facePaths();
        return QSet<QString>(list.begin(), list.end());
    }();
    return paths;
}

} // namespace

namespace ChatHtml {

QString nameLine(NameStyle style, const QString &name)
{
    QString colours;
    switch (style) {
    case NameStyle::Own:
        colours = QStringLiteral("background-color:#fdfdfd;color:#0367b1;");
        break;
    case NameStyle::Other:
        colours = QStringLiteral("background-color:#ffffff;color:#000000;");
        break;
    case NameStyle::History:
        colours = QStringLiteral("background-color:#fdfdfd;color:#15a45b;");
        break;
    }
    return QStringLiteral("<html><p style = \"width:224px; dir='ltr';margin-top:5px; margin-bottom:5px;") + colours
           + QStringLiteral("font-size:12px;\">") + QStringLiteral("%1     ").arg(name.toHtmlEscaped())
           + QStringLiteral("</p></html>");
}

QString timeLine(const QString &time)
{
    return QStringLiteral("<html><body style = \"font-size:12px;\"><p style = \"width:224px;margin-top:5px; "
                          "margin-bottom:5px;background-color:#fdfdfd;color:#a0a0a0;\">")
           + time.toHtmlEscaped() + QStringLiteral("</body></p></html>");
}

bool isEmoticon(const QString &path)
{
    return emoticons().contains(path);
}

QString messageBody(const QString &text)
{
    static const QString open = QStringLiteral("&lt;img src=&quot;");
    static const QString close = QStringLiteral("&quot;/&gt;");
    static const QString prefix = QStringLiteral(":/Face/Resources/Face/");
    const QString escaped = text.toHtmlEscaped();
    QString out;
    out.reserve(escaped.size() + escaped.size() / 8);
    int from = 0;
    for (;;) {
        const int at = escaped.indexOf(open, from);
        if (at < 0)
            break;
        const int pathStart = at + open.size();
        // Emoticon paths are short: looking no further keeps a text full of
        // unclosed tags linear.
        const int window = escaped.midRef(pathStart, kMaxPath + close.size()).indexOf(close);
        const int end = window < 0 ? -1 : pathStart + window;
        const QString path = end < 0 ? QString() : escaped.mid(pathStart, end - pathStart);
        // An emoticon path holds no character that escaping changes, so the
        // escaped text between the quotes is the path itself.
        if (path.startsWith(prefix) && isEmoticon(path)) {
            out += escaped.midRef(from, at - from);
            out += QStringLiteral("<img src=\"") + path + QStringLiteral("\"/>");
            from = end + close.size();
        } else {
            // Not an emoticon: the escaped text stays as it is.
            out += escaped.midRef(from, pathStart - from);
            from = pathStart;
        }
    }
    out += escaped.midRef(from);
    out.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return out;
}

QString normalisedTime(const QString &time)
{
    const QDateTime parsed = QDateTime::fromString(time, kTimeFormat);
    return parsed.isValid() ? parsed.toString(kTimeFormat) : QString();
}

QString timeTextFromMs(qint64 msecs)
{
    // Beyond 2^53 ms (and before 1970) a message time is no time the
    // service gives; such a message shows without one.
    const qint64 kMax = qint64(1) << 53;
    if (msecs < 0 || msecs > kMax)
        return QString();
    return QDateTime::fromSecsSinceEpoch(msecs / 1000).toString(kTimeFormat);
}

} // namespace ChatHtml
