#pragma once

#include <QString>

namespace qxos {

// Start with the desktop session: an XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/<name>.desktop" (~/.config when the variable
// is unset or not an absolute path) that runs the program by its absolute
// path.
class Autostart
{
public:
    // Writes the entry when enable is true, removes it otherwise; the
    // outcome is logged. True when the entry is as asked afterwards (a
    // missing entry counts as removed). A name that is empty, ".", ".." or
    // holds a '/' is refused.
    static bool set(bool enable, const QString &name, const QString &exePath);

    // The entry's file for a name.
    static QString entryPath(const QString &name);
    // Whether an entry for the name exists.
    static bool isSet(const QString &name);

    // The value of "Exec=" that runs exePath with no arguments: the path in
    // double quotes with '"', '`', '$' and '\' escaped inside the quotes,
    // '%' doubled (field codes), then written as a desktop-entry string
    // (backslashes doubled, line breaks and tabs as escapes), so a path with
    // blanks or shell characters stays one program path.
    static QString execValue(const QString &exePath);
    // The desktop-entry string escape alone.
    static QString escapeString(const QString &text);
};

} // namespace qxos
