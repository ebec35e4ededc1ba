#pragma once

// What a sound-level display (the settings dialog's sound page, the lesson's
// device test) shows for a level at a device volume.
struct SoundLevelView {
    double ratio; // level ÷ volume, 0 at volume ≤ 0
    int meter;    // lit squares, 0..25
    double stop1; // where the light fill ends, 0..1
    double stop2; // where the pale fill starts, 0..1
};

SoundLevelView soundLevelView(int level, int volume);
