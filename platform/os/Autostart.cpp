/*
 * Writes and removes XDG autostart desktop entries. Names are checked before any path is built.
 * The Exec value is escaped twice, first as a quoted program path with field codes doubled, then
 * as a desktop-entry string, and QSaveFile replaces an entry whole or leaves it as it was.
 */
#include "platform/os/Autostart.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qxos {

namespace {

QString configHome()
{
    const QString xdg = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

bool validName(const QString &name)
{
    // These rules keep the entry a single file name inside the autostart folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

QString Autostart::entryPath(const QString &name)
{
    return configHome() + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

bool Autostart::isSet(const QString &name)
{
    return validName(name) && QFileInfo::exists(entryPath(name));
}

QString Autostart::escapeString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default: out += c;
        }
    }
    return out;
}

QString Autostart::execValue(const QString &exePath)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : exePath) {
        switch (c.unicode()) {
        case '"':
        case '`':
        case '$':
        case '\\':
            quoted += QLatin1Char('\\');
            quoted += c;
            break;
        // Percent signs start field codes in Exec, so each one is doubled to stay literal.
        case '%': quoted += QLatin1String("%%"); break;
        default: quoted += c;
        }
    }
    quoted += QLatin1Char('"');
    // Traced for /opt/a$b: quoting gives "/opt/a\$b", and this escape doubles the backslash to
    // "/opt/a\\$b", which desktop-entry string unescaping turns back into the quoted form.
    return escapeString(quoted);
}

bool Autostart::set(bool enable, const QString &name, const QString &exePath)
{
    if (!validName(name)) {
        qWarning("autostart: refused the entry name");
        return false;
    }
    const QString path = entryPath(name);

    if (!enable) {
        // A dangling symlink fails exists() but is still an entry to remove, hence the isSymLink
        // check.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            qInfo("autostart: no entry to remove");
            return true;
        }
        const bool removed = QFile::remove(path);
        if (removed)
            qInfo().noquote() << "autostart: entry removed" << path;
        else
            qWarning().noquote() << "autostart: could not remove" << path;
        return removed;
    }

    // A relative path is made absolute against the current folder before it is written.
    const QString program = QFileInfo(exePath).absoluteFilePath();
    if (exePath.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath())) {
        qWarning().noquote() << "autostart: could not write" << path;
        return false;
    }
    QByteArray text("[Desktop Entry]\nType=Application\n");
    text += "Name=" + escapeString(name).toUtf8() + '\n';
    text += "Exec=" + execValue(program).toUtf8() + '\n';
    QSaveFile file(path);
    // Every step must succeed, and a short write leaves commit uncalled, so the old entry stays.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
    if (written)
        qInfo().noquote() << "autostart: entry written" << path;
    else
        qWarning().noquote() << "autostart: could not write" << path;
    return written;
}

} // namespace qxos
