#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "getScreen/WindowPick.h"

class MousePromptBox;
class QLabel;
class QTimer;
namespace qxscreen {
class ScreenSource;
}
namespace Ui {
class SelectWindow;
}

// The window picker. A layer over the primary screen marks the
// visible top-level window under the cursor: a dimmed rectangle, eight
// corner marks in the theme colour and this toolbar ("取消", "开始分享") in
// the window's lower right corner. A left click on the dimmed rectangle
// freezes the choice, a right click resumes following (or gives up while
// following); a double click, "开始分享" or Return shares. Where a compositor
// runs the layer is transparent; without one it paints a still of the screen
// taken as the picker opens and takes every press, so that no click reaches
// the windows beneath it.
//
// Sharing sets the kit wrapper to publish, logs into the stored channel and
// reports the window as its last act; the receiver may delete the picker
// then. Giving up stops sending and publishing, reports the cancel once and
// deletes the picker later.
class SelectWindow : public QWidget
{
    Q_OBJECT
public:
    enum PickState { Following = 1, Frozen = 2, Shared = 3 };

    explicit SelectWindow(qxscreen::ScreenSource *source, QWidget *parent = nullptr);
    ~SelectWindow() override;

    // Freezes a choice of that window, as a left click over it would (tests,
    // scripted use); false when the window is not there.
    bool choose(WId window);

    int pickState() const { return m_pickState; }
    const WindowPick &pick() const { return m_pick; }
    QWidget *topWindow() const { return m_topWindow.data(); }
    QLabel *dimRect() const { return m_dimRect; }
    MousePromptBox *mousePrompt() const;
    // The still the layer paints without a compositor (null with one).
    const QImage &still() const { return m_still; }
    // How often the layer was asked to repaint for a new choice.
    int repaints() const { return m_repaints; }

signals:
    void signal_sendWindow(WId window);
    void signal_cancal(bool);

public slots:
    void slot_getMousePos();
    void slot_selectWindow();
    void slot_OK();
    void slot_closeSelectWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class WindowLayer;
    void paintMarks(QPainter &painter);
    void place();
    void closeWindows();

    std::unique_ptr<Ui::SelectWindow> ui;
    qxscreen::ScreenSource *m_source;
    QRect m_screen;
    WindowPick m_pick;
    int m_pickState = Following;
    QPointer<QWidget> m_topWindow;
    QLabel *m_dimRect = nullptr;
    QPointer<MousePromptBox> m_mousePrompt;
    QTimer *m_trackTimer = nullptr;
    QPoint m_lastCursor{-1, -1};
    QList<WId> m_own{0, 0}; // the layer's and the prompt's windows
    int m_repaints = 0;
    bool m_finished = false;
    QImage m_still; // no compositor: the opaque layer's picture of the screen
};
