#pragma once

#include <QObject>

class QSocketNotifier;

namespace qxos {

// Turns the requests to end the program (SIGTERM from the desktop session at
// log-out, SIGINT from a terminal) into a Qt signal on the thread that made
// this object, so that the program leaves by its normal road. The signal
// handler only writes the signal's number to a pipe; a socket notifier reads
// it in the event loop. One at a time; the default actions come back when it
// is destroyed.
class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // False when the pipe or the handlers could not be set up (or another
    // object is active); the signals then keep their default actions.
    bool isActive() const { return m_active; }

signals:
    // Once for each signal received.
    void stopRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    bool m_active = false;
};

} // namespace qxos
