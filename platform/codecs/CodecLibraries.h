#pragma once

// libavcodec, libavformat and libswresample are opened the first time one of
// their functions is wanted, so a program that never plays a sound file,
// decodes MJPEG or streams does not load them (nor the hundred libraries they
// pull in) at start-up. Code that uses them calls load() at its entry point
// and takes its own failure road when it answers false; the functions
// themselves are then called as usual.
namespace qxcodecs {

// Opens the three libraries once; true when all are there. A failure is
// logged once per run and answered the same way afterwards.
bool load();

// Whether the libraries have been opened in this process (for tests and the
// start-up benchmark).
bool loaded();

} // namespace qxcodecs
