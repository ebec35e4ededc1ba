#pragma once

#include <QRect>
#include <qwindowdefs.h>

namespace qxscreen {

// A visible top-level window and its whole rectangle, frame included, in
// root coordinates.
struct StackedWindow {
    WId window = 0;
    QRect rect;
};

} // namespace qxscreen
