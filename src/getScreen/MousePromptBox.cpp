#include "getScreen/MousePromptBox.h"

#include "ui_MousePromptBox.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
QSize primaryScreenSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}
} // namespace

MousePromptBox::MousePromptBox(int mode, QWidget *parent, QSize screen)
    : QWidget(parent)
    , ui(new Ui::MousePromptBox)
    , m_mode(mode)
{
    ui->setupUi(this);
    const QSize size = screen.isEmpty() ? primaryScreenSize() : screen;
    m_screenWidth = size.width();
    m_screenHeight = size.height();
    if (parent) {
        setWindowFlags(Qt::FramelessWindowHint);
    } else {
        // Its own window: it never takes input or the focus, so the windows
        // under the cursor get every click.
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput
                       | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    ui->AreaLabel->setVisible(mode == 0);
    ui->WindowLabel->setVisible(mode != 0);
    // The layout's size: 144x77 for the area, 108x68 for the window.
    const QMargins m = layout()->contentsMargins();
    const QSize label = mode == 0 ? ui->AreaLabel->minimumSize() : ui->WindowLabel->minimumSize();
    resize(label.width() + m.left() + m.right(), label.height() + m.top() + m.bottom());
}

MousePromptBox::~MousePromptBox() = default;

void MousePromptBox::moveToPoint(int x, int y)
{
    // A point left of or above the primary screen (another monitor) flips
    // as well, whatever the wrap of an unsigned sum would say.
    const int nx = x < 0 || x + width() >= m_screenWidth ? x - width() : x;
    const int ny = y < 0 || y + height() >= m_screenHeight ? y - height() : y;
    move(nx, ny);
}

QLabel *MousePromptBox::areaLabel() const
{
    return ui->AreaLabel;
}

QLabel *MousePromptBox::windowLabel() const
{
    return ui->WindowLabel;
}
