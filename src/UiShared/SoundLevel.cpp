/*
 * Turns a level and a device volume into the ratio, lit meter squares and gradient stops that a
 * sound-level display draws.
 */
#include "UiShared/SoundLevel.h"

#include <QtGlobal>

#include <cmath>

namespace {
constexpr int kMeterSquares = 25;
} // namespace

SoundLevelView soundLevelView(int level, int volume)
{
    SoundLevelView view;
    // Volume 0 has no ratio: nothing lights.
    view.ratio = volume > 0 ? double(level) / double(volume) : 0.0;
    // Example: level 30 at volume 100 gives ratio 0.3, floor(7.5) = 7 lit squares, stop1 0.3 and
    // stop2 0.31.
    const double lit = std::floor(view.ratio * kMeterSquares);
    view.meter = lit <= 0 ? 0 : lit >= kMeterSquares ? kMeterSquares : int(lit);
    view.stop1 = qBound(0.0, view.ratio, 1.0);
    view.stop2 = qMin(view.stop1 + 0.01, 1.0);
    return view;
}
