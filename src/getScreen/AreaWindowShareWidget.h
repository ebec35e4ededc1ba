#pragma once

#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <memory>

class DrawingBoard;
class QButtonGroup;
class QMouseEvent;
namespace qxscreen {
class ScreenSource;
}
namespace Ui {
class AreaWindowShareWidget;
}

// The share frame: a 3-px border in the theme colour 2 px outside what is
// shared, a move handle above it (area shares), the annotation board over
// it, a colour bar inside its lower edge and a toolbar row below it with the
// annotation switch, the drawing tools and "关闭分享".
//
// In an area share a handle drag moves the frame and a drag on the border
// resizes it; at the end of each the frame reports the rectangle inside the
// border, clamped to the primary screen and kept within the picker's
// limits. In a window share the frame only follows (`placeAround`).
//
// X11 passes no input through transparent pixels, so the frame takes input
// only where it should: with annotation off the border ring, the handle and
// the visible panels; with it on the whole bordered area too. With a
// compositor that is the window's input region (the source sets it);
// without one, or where the source cannot, a mask cuts look and input
// alike, and without a compositor the annotation switch is disabled (a
// translucent area would show black over what is shared).
class AreaWindowShareWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AreaWindowShareWidget(qxscreen::ScreenSource *source, QWidget *parent = nullptr);
    ~AreaWindowShareWidget() override;

    // 1 area share, 0 window share; once, before the frame is placed.
    void setShareMode(int mode);
    int shareMode() const { return m_mode; }
    // Places the frame so that its bordered area covers rect (the shared
    // rectangle grown by 5 px); a negative left or top edge moves to 0.
    void placeAround(QRect rect);

    DrawingBoard *board() const { return m_board; }
    // The bordered area on the screen.
    QRect areaOnScreen() const;
    bool clearedAll() const { return m_clearedAll; }
    QString penColor() const { return m_penColor; }
    QString textColor() const { return m_textColor; }

signals:
    void signal_sendPos(uint x, uint y, uint width, uint height);
    void signal_closeBoard();

public slots:
    void on_radioButton_Drawingboard_clicked();
    void on_radioButton_pen_clicked();
    void on_radioButton_text_clicked();
    void on_radioButton_delete_clicked();
    void on_radioButton_clear_clicked();
    void on_radioButton_allDelete_clicked();
    void on_toolButton_revoke_clicked();
    void on_toolButton_close_clicked();
    void slot_penColor(int id);
    void slot_TextColor(int id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int handleRow() const;
    void areaMousePress(QMouseEvent *event);
    void areaMouseMove(const QPoint &global);
    void areaMouseRelease(QMouseEvent *event);
    void updateResizeCursor(const QPoint &global);
    void resizeTo(const QPoint &global);
    void reportArea();
    void styleArea(bool annotating);
    void updateShape();

    std::unique_ptr<Ui::AreaWindowShareWidget> ui;
    qxscreen::ScreenSource *m_source;
    QRect m_screen;
    bool m_compositing = true;
    int m_mode = 1;
    QString m_penColor = QStringLiteral("#ff0000");
    QString m_textColor = QStringLiteral("#ff0000");
    int m_textSize = 12;
    bool m_clearedAll = false;
    QStringList m_colours;
    QButtonGroup *m_penGroup = nullptr;
    QButtonGroup *m_textGroup = nullptr;
    bool m_dragging = false;
    QPoint m_lastDrag;
    unsigned m_edgeFlags = 0;
    bool m_resizing = false;
    bool m_resizeCursor = false;
    DrawingBoard *m_board = nullptr;
};
