#pragma once

#include <QString>

namespace qxos {

// The updater's file: "<folder>/qxrenew.exe", by absolute path; folder
// defaults to the program's own folder. The start-up swap replaces this file
// and "更新" starts it, so the updater swapped in is the one that runs.
QString updaterPath(const QString &folder = QString());

// Starts the updater detached, without arguments, by absolute path (never
// looked up through PATH or the working folder, where anyone may have put a
// program of that name). A missing file is logged; false when nothing was
// started.
bool launchUpdater(const QString &folder = QString());

} // namespace qxos
