#pragma once

// Pictures of the program's windows at the road's moments, for runs on a
// real display. Nothing happens unless a folder was set (the twin's
// "--shots=<dir>"); then each shot is <dir>/<name>.png, grabbed from the
// screen over the window's geometry.

#include <functional>

class QString;
class QWidget;

void setE2eShotsFolder(const QString &folder);
bool e2eShotsOn();
void e2eShot(const QString &name, QWidget *w);

// Runs after a road's last step, before the program is asked to quit: a
// place to open more windows and take their pictures. Empty by default.
extern std::function<void()> afterRoad;
