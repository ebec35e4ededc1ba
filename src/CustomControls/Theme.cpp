#include "CustomControls/Theme.h"


QString currentThemeColor()
{
    return QStringLiteral("#b72712");
}

QString serviceWebHost()
{
    // No web site is configured yet: pages of the web site are not opened.
    return QString();
}
