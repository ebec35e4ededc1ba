#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;

// The process's log file ("log.txt" for the program): opened write-only in
// append mode, created owner-only. Opening again replaces the file the
// handler writes to. A file that cannot be opened leaves the handler silent.
bool openLogFile(const QString &path);

// Message handler writing one line per message to the log file:
// "[yyyy-MM-dd hh:mm:ss ]Label:: < text > ===>file:line" and CR LF, flushed
// at once. Messages without a source file, without a label (info) or with an
// empty text are dropped, and so is a message raised while the same thread is
// inside the handler. Safe from any thread; its lock and file live as long
// as the process.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);
