#pragma once

#include <functional>
#include <memory>

#include <QDateTime>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

class BaseTipWidget;
class QPainter;
class QPushButton;
namespace qxscreen {
class ScreenSource;
}

// The screenshot tool: a full-screen window showing a frozen picture of the
// desktop under a dark veil. The user drags out a rectangle, moves it,
// resizes it by eight handles and saves it with "确定" as a PNG file, whose
// path is then emitted.
//
// A window that offers screenshots keeps one overlay for its own life (and
// deletes it): it takes getFullScreenPixmap() while the overlay is hidden,
// sizes the overlay to the desktop, shows it and hands it the picture with
// loadBackgroundPixmap(). GUI thread only.
class FullScreenPixmap : public QWidget
{
    Q_OBJECT
public:
    // The desktop comes from source (the X11 desktop when none is given).
    explicit FullScreenPixmap(std::shared_ptr<qxscreen::ScreenSource> source = {});
    ~FullScreenPixmap() override;

    // Resets the selection and returns a picture of the whole virtual
    // desktop in device pixels (its device-pixel ratio set); a null pixmap
    // when the desktop cannot be read.
    QPixmap getFullScreenPixmap();

    // The clock that names the files (local time; the real clock by default).
    void setClock(std::function<QDateTime()> clock);

    int state() const { return m_state; }
    // The selection as the latest paint drew it.
    QRect selection() const { return m_selection; }

signals:
    void signal_saveImagePath(QString path);
    void finishPixmap(QPixmap cut);

public slots:
    // With the virtual desktop's size, at (0, 0).
    void loadBackgroundPixmap(QPixmap pixmap);
    void loadBackgroundPixmap(QPixmap pixmap, int x, int y, int width, int height);
    void savePixmap();
    void cancelSelectedRect();
    void slot_quit();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    // The tip box over the middle of the background. Its text names
    // right-click actions the overlay does not offer, so it is not painted.
    void drawTipInfo(QPainter &painter);

private:
    void resetSelection();
    // While moving, the moved rectangle; while resizing, the resized one;
    // else the rectangle of begin and end.
    QRect currentSelection() const;
    void setMovePoint(const QPoint &point);
    // A finished move or resize becomes the selection (state selected).
    void commitSelection();
    // The background under the selection, in device pixels; null when the
    // selection is empty.
    QPixmap cutPixmap() const;
    // A new file "QXimage<time>[_n].png" under "image" in the working
    // directory, created exclusively; empty when none could be made.
    bool writeScreenshot(const QPixmap &cut, QString *path);
    void showSaveError();
    void hideAll();

    std::shared_ptr<qxscreen::ScreenSource> m_source;
    std::function<QDateTime()> m_clock;

    int m_state = 0;
    int m_handle = 0;
    QPoint m_begin;
    QPoint m_end;
    QPoint m_moveStart;
    QPoint m_movePoint;
    QRect m_selection;

    QPixmap m_background;
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;

    QPushButton *m_saveButton;
    QPushButton *m_reselectButton;
    QPushButton *m_cancelButton;
    QWidget *m_buttonBar;
    QSize m_tipBoxSize;
    QSize m_coordBoxSize;

    QPointer<BaseTipWidget> m_errorBox;
};
