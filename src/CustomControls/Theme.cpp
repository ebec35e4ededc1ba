#include "CustomControls/Theme.h"

#include <QUrl>

#include "InformationHanding/ServiceConfig.h"
#include "InformationHanding/SystemInformation.h"

QString currentThemeColor()
{
    return SystemInformation::instance()->ThemeColor;
}

QString serviceWebHost()
{
    // Empty when "internet.ini" names no web site: its pages are not opened.
    QString host = ServiceConfig::load().webHost.toString(QUrl::FullyEncoded);
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}
