#pragma once

#include <QDialog>
#include <QWindow>

class QListWidget;
namespace qxscreen {
class ScreenSource;
}

// The window picker: a list of the desktop's top-level windows. It shows
// itself; OK starts a window share of the chosen window (a window that is
// gone or minimised counts as cancel), Cancel cancels it and deletes the
// picker.
class SelectWindow : public QDialog
{
    Q_OBJECT
public:
    explicit SelectWindow(qxscreen::ScreenSource *source, QWidget *parent = nullptr);

    // Selects the row of that window (tests, keyboard-less use).
    bool choose(WId window);

signals:
    void signal_sendWindow(WId window);
    void signal_cancal(bool);

public slots:
    void slot_OK();
    void slot_closeSelectWindow();

private:
    qxscreen::ScreenSource *m_source;
    QListWidget *m_list;
};
