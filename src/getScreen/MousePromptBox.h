#pragma once

#include <QSize>
#include <QWidget>

#include <memory>

class QLabel;
namespace Ui {
class MousePromptBox;
}

// The prompt that follows the cursor while nothing is chosen: mode 0 tells
// how to draw an area (the area picker paints its label), mode 1 how to pick
// a window (the window picker shows it as its own input-transparent window).
class MousePromptBox : public QWidget
{
    Q_OBJECT
public:
    // screen: the primary screen's size; empty takes it from the system.
    MousePromptBox(int mode, QWidget *parent = nullptr, QSize screen = QSize());
    ~MousePromptBox() override;

    // Moves to the point, flipped to its left and above it at the right and
    // bottom screen edges; a point left of or above the primary screen also
    // flips.
    void moveToPoint(int x, int y);
    QLabel *areaLabel() const;
    QLabel *windowLabel() const;
    int mode() const { return m_mode; }

private:
    std::unique_ptr<Ui::MousePromptBox> ui;
    int m_mode;
    int m_screenWidth;
    int m_screenHeight;
};
