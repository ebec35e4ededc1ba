#pragma once

#include <QString>

namespace qxos {

// The updater's file: "<folder>/qxrenew", by absolute path; folder defaults
// to the program's own folder.
QString updaterPath(const QString &folder = QString());

// Starts the updater detached, without arguments, by absolute path (never
// looked up through PATH or the working folder). A missing file is logged;
// false when nothing was started.
bool launchUpdater(const QString &folder = QString());

} // namespace qxos
