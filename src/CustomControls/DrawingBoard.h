#pragma once

#include <QColor>
#include <QVector>
#include <QWidget>

#include "CustomControls/DrawingItem.h"

class QTextEdit;

// The annotation layer over a target widget (its parent): freehand strokes,
// short plain texts, erasing one item, undo and clear. The board takes the
// target's mouse input through an event filter that never consumes anything,
// and paints its items onto the target during the target's Paint event, so
// the target's own paint handler must leave its area alone. The board itself
// paints nothing and takes no input. Items live only in memory.
class DrawingBoard : public QWidget
{
    Q_OBJECT

public:
    enum Mode { None = 0, Pen = 1, Text = 2, EraseOne = 3 };

    explicit DrawingBoard(QWidget *parent);
    ~DrawingBoard() override;

    // Clears the selection, commits an open text, then stores the mode.
    void setMode(int mode);
    bool setPenColor(QColor color);
    bool setPenWidth(int width);
    // False without a text area (a board made without a parent).
    bool setTextColor(QColor color);
    bool setTextSize(int pointSize);
    // Commits an open text, then removes the last item.
    void revoke();
    // Commits an open text, then removes every item.
    void clearAll();

    int mode() const { return m_mode; }
    const QVector<DrawingItem> &items() const { return m_items; }
    int selectedIndex() const { return m_selectedIndex; }
    QColor penColor() const { return m_penColor; }
    int penWidth() const { return m_penWidth; }
    QColor textColor() const { return m_textColor; }
    int textSize() const { return m_textSize; }
    QTextEdit *textArea() const { return m_textArea; }
    QWidget *target() const { return m_target; }
    bool textFinished() const { return m_textFinished; }

    // The topmost item under pos at the target's present size, -1 for none.
    int itemAt(const QPoint &pos);
    // Distance from (x, y) to the segment (x1, y1)-(x2, y2).
    static float pointToLineDistance(int x1, int y1, int x2, int y2, int x, int y);
    static float pointDistance(const QPoint &a, const QPoint &b);

public slots:
    void textAreaChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showTextArea(const QPoint &pos);
    void finishTextArea();
    void fitTextArea();
    void limitTextArea();
    void paintItems();
    void setScale(const DrawingItem &item);
    QPoint scaled(const QPoint &p) const;
    // What painting item index covers at the present target size.
    QRect itemBounds(int index);
    void repaintItem(int index);
    bool isMode(int m) const { return m_mode == m; }

    QWidget *m_target = nullptr;
    DrawingItem m_currentItem;
    QVector<DrawingItem> m_items;
    double m_scaleX = 0;
    double m_scaleY = 0;
    double m_scale = 0;
    int m_selectedIndex = -1;
    QTextEdit *m_textArea = nullptr;
    bool m_leftPressed = false;
    bool m_rightPressed = false;
    bool m_textFinished = true;
    int m_mode = 0;
    QColor m_penColor{QStringLiteral("#000000")};
    int m_penWidth = 2;
    QColor m_textColor{QStringLiteral("#000000")};
    int m_textSize = 12;
    // Whether the held button's press began a stroke that its release ends.
    bool m_leftStroke = false;
    bool m_rightStroke = false;
};
