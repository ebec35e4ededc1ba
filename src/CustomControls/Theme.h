#pragma once

#include <QString>

// Where the windows get their theme colour and the web site's address.

// The colour of every window's title strip and highlights.
QString currentThemeColor();

// The base URL of the service's web site ("https://host[:port][/path]",
// without a trailing slash), or an empty text when none is configured. Only
// https addresses are ever returned.
QString serviceWebHost();
