#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "getScreen/AreaSelection.h"

class MousePromptBox;
class QLabel;
class QTimer;
class SizePromptBox;
namespace qxscreen {
class ScreenSource;
}
namespace Ui {
class selectArea;
}

// The area picker. It covers the primary screen with a still of it, taken
// once when it opens and dimmed; a dragged rectangle shows undimmed inside a
// border in the theme colour, with its size prompt and this toolbar ("取消",
// "开始分享"). The picker is the toolbar; it lives in its own full-screen
// window, which it owns.
//
// Accepting sets the kit wrapper to publish, logs into the stored channel
// and reports the rectangle in root coordinates (the primary screen need not
// start at the root's origin) as its last act; the receiver may delete the
// picker then. Cancelling stops sending and
// publishing, reports the cancel once and deletes the picker later.
class selectArea : public QWidget
{
    Q_OBJECT
public:
    explicit selectArea(qxscreen::ScreenSource *source, QWidget *parent = nullptr);
    ~selectArea() override;

    // Commits a selection as a finished drag would (tests, scripted use).
    void setArea(const QRect &area);

    QWidget *topWindow() const { return m_topWindow.data(); }
    QLabel *mask() const;
    SizePromptBox *sizePrompt() const { return m_sizePrompt; }
    MousePromptBox *mousePrompt() const { return m_mousePrompt; }
    const AreaSelection &selection() const { return m_selection; }
    // The primary screen as it was when the picker opened.
    const QPixmap &still() const { return m_still; }

signals:
    void signal_sendPos(uint x, uint y, uint width, uint height);
    void signal_cancal(bool);

public slots:
    void slot_OK();
    void slot_closeSelectArea();
    void slot_timeOut();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class StillLabel;
    void paintMask(QPainter &painter);
    void drawSelection(QPainter &painter, const QRect &area);
    void updateCursorShape();
    void updatePromptAndToolbar(int l, int t, int r, int b);
    void closeWindows();

    std::unique_ptr<Ui::selectArea> ui;
    QPointer<QWidget> m_topWindow;
    QLabel *m_screenshotLabel = nullptr;
    QLabel *m_mask = nullptr;
    SizePromptBox *m_sizePrompt = nullptr;
    MousePromptBox *m_mousePrompt = nullptr;
    QTimer *m_topmostTimer = nullptr;
    QRect m_screen;
    QPixmap m_still;
    QPixmap m_dimmed; // the still under the dim
    AreaSelection m_selection;
    bool m_finished = false;
};
