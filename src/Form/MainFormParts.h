#pragma once

// What the main panel's source files share (see MainForm.cpp for the list).

#include <QString>

namespace mainform {

// Public courses are asked for a page of this many at a time.
constexpr int kPublicPageSize = 8;

inline QString spreadArrow()
{
    return QStringLiteral(":/MainForm/Resources/MainForm/Spread.png");
}

} // namespace mainform
