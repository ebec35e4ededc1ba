/*
 * Runs the screenshot overlay's selection as a state machine whose geometry lives in
 * ScreenshotGeometry. Press, move and release take m_state through Idle, Drawing, Selected, Moving
 * or Moved, and Resizing or Resized. currentSelection() derives the rectangle from the begin, end,
 * move-start and move points for the current state. paintEvent draws the veiled background, the
 * selection taken straight from the background, the handles, a coordinate box and the button bar.
 * It then commits a finished move or resize into new begin and end points. Saving cuts the device
 * pixels under the selection into a fresh PNG, while a double-click emits the cut instead.
 */
#include "Chat/FullScreenPixmap.h"

#include <cmath>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "Chat/ScreenshotGeometry.h"
#include "CustomControls/BaseTipWidget.h"
#include "platform/screen/X11ScreenSource.h"

namespace G = ScreenshotGeometry;

namespace {

const char kButtonStyle[] =
    "QPushButton{font-size:12px;color:#ffffff;font-family:\"微软雅黑\";background:#b72712;border:none;"
    "border-radius:2px;}QPushButton::hover{background:#d33e29;border:none;}QPushButton::pressed{background:#"
    "aa2511;border:none;}";

// Enough names for any burst of screenshots within one second.
constexpr int kMaxNameTries = 1000;

// Gives an invalid QSize (-1 by -1) when there is no primary screen; loadBackgroundPixmap then
// stores those as the area's width and height.
QSize virtualDesktopSize()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry().size() : QSize();
}

} // namespace

FullScreenPixmap::FullScreenPixmap(std::shared_ptr<qxscreen::ScreenSource> source)
    : QWidget(nullptr),
      m_source(source ? std::move(source) : std::make_shared<qxscreen::X11ScreenSource>()),
      m_clock([] { return QDateTime::currentDateTime(); }),
      m_saveButton(new QPushButton(QStringLiteral("确定"))),
      m_reselectButton(new QPushButton(QStringLiteral("重选"))),
      m_cancelButton(new QPushButton(QStringLiteral("取消"))),
      m_buttonBar(nullptr)
{
    setWindowState(Qt::WindowFullScreen | Qt::WindowActive);
    // Every paint covers the whole overlay: no background fill first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Fixed sizes of the tip box and the coordinate box; only their top-left corners come from
    // ScreenshotGeometry.
    m_tipBoxSize = QSize(300, 100);
    m_coordBoxSize = QSize(100, 50);
    for (QPushButton *button : {m_saveButton, m_reselectButton, m_cancelButton})
        button->setFixedSize(52, 25);
    setStyleSheet(QString::fromUtf8(kButtonStyle));

    connect(m_saveButton, &QPushButton::clicked, this, &FullScreenPixmap::savePixmap);
    // Re-select only clears the selection and keeps the overlay up, while cancel hides it.
    connect(m_reselectButton, &QPushButton::clicked, this, &FullScreenPixmap::cancelSelectedRect);
    connect(m_cancelButton, &QPushButton::clicked, this, &FullScreenPixmap::slot_quit);

    auto *layout = new QHBoxLayout;
    layout->addWidget(m_reselectButton);
    layout->addWidget(m_cancelButton);
    layout->addWidget(m_saveButton);
    // The bar is a child of the overlay, so it is deleted with the overlay and positioned in
    // overlay coordinates.
    m_buttonBar = new QWidget(this);
    m_buttonBar->setObjectName(QStringLiteral("buttonBar"));
    m_buttonBar->setLayout(layout);
    m_buttonBar->adjustSize();
    m_buttonBar->hide();
    resetSelection();
}

FullScreenPixmap::~FullScreenPixmap()
{
    // The error box is made without a parent, so it is deleted here; the QPointer is null when the
    // box has already gone.
    delete m_errorBox.data();
}

void FullScreenPixmap::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QPixmap FullScreenPixmap::getFullScreenPixmap()
{
    resetSelection();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || !m_source)
        return QPixmap();
    // The grab is in device pixels; the overlay works in logical ones.
    const QRect logical = screen->virtualGeometry();
    const qreal dpr = screen->devicePixelRatio();
    QRect area = logical;
    if (dpr != 1.0)
        area = QRect(int(std::lround(logical.x() * dpr)), int(std::lround(logical.y() * dpr)),
                     int(std::lround(logical.width() * dpr)), int(std::lround(logical.height() * dpr)));
    const QImage image = m_source->grabArea(area);
    // The width test also keeps the ratio below from dividing by zero.
    if (image.isNull() || logical.width() <= 0)
        return QPixmap();
    QPixmap pixmap = QPixmap::fromImage(image);
    // The ratio comes from the width actually grabbed, so the pixmap still spans the logical
    // desktop: 2880 / 1920 = 1.5.
    pixmap.setDevicePixelRatio(qreal(image.width()) / logical.width());
    return pixmap;
}

void FullScreenPixmap::loadBackgroundPixmap(QPixmap pixmap)
{
    const QSize desktop = virtualDesktopSize();
    loadBackgroundPixmap(pixmap, 0, 0, desktop.width(), desktop.height());
}

void FullScreenPixmap::loadBackgroundPixmap(QPixmap pixmap, int x, int y, int width, int height)
{
    m_background = pixmap;
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    // A new background drops any old selection along with the bar.
    resetSelection();
    update();
}

void FullScreenPixmap::resetSelection()
{
    m_state = G::Idle;
    m_handle = 0;
    m_begin = m_end = m_moveStart = m_movePoint = QPoint(0, 0);
    // Every road out of a screenshot hides the bar; a fresh one never shows it.
    if (m_buttonBar)
        m_buttonBar->hide();
    setCursor(Qt::CrossCursor);
}

QRect FullScreenPixmap::currentSelection() const
{
    switch (m_state) {
    case G::Moving:
    case G::Moved:
        return G::movedRect(m_begin, m_end, m_moveStart, m_movePoint, m_width, m_height).rect;
    case G::Resizing:
    case G::Resized:
        return G::resizedRect(m_begin, m_end, m_handle, m_movePoint);
    default:
        return G::rectOf(m_begin, m_end);
    }
}

void FullScreenPixmap::setMovePoint(const QPoint &point)
{
    // While moving, the point stored is the movePoint that movedRect returns for the overlay's
    // width and height, not the raw pointer position.
    if (m_state == G::Moving)
        m_movePoint = G::movedRect(m_begin, m_end, m_moveStart, point, m_width, m_height).movePoint;
    else
        m_movePoint = point;
}

void FullScreenPixmap::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A finished move or resize is committed by the paint that shows it;
    // when no paint came in between, the next press must not undo it.
    commitSelection();
    const QPoint p = event->pos();
    // A press with nothing selected starts a new rectangle of zero size at the press point.
    if (m_state == G::Idle) {
        m_state = G::Drawing;
        m_begin = p;
        m_end = p;
    }
    // The handle is looked up against the selection as it stands after the commit above.
    const int handle = G::handleAt(p, m_state, G::handleRects(currentSelection()));
    // A press inside the selection but off every handle starts a move; Drawing is excluded so that
    // a new rectangle's first press never becomes a move.
    if (m_state != G::Idle && m_state != G::Drawing && handle == 0 && currentSelection().contains(p)) {
        m_state = G::Moving;
        m_moveStart = p;
        m_movePoint = p;
    }
    // A handle wins over a move: when both tests hold, this later assignment leaves the state
    // Resizing.
    if (handle != 0) {
        m_state = G::Resizing;
        m_handle = handle;
        m_moveStart = p;
        // Until the pointer moves, the dragged handle is where it was pressed.
        m_movePoint = p;
    }
}

void FullScreenPixmap::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->pos();
    if (m_state == G::Drawing) {
        m_end = p;
        repaint();
    } else if (m_state == G::Moving || m_state == G::Resizing) {
        setMovePoint(p);
        repaint();
    }
    const QRect selection = currentSelection();
    // During a resize the grabbed handle keeps its cursor even when the pointer leaves the
    // handle's square.
    const int handle = m_state == G::Resizing ? m_handle : G::handleAt(p, m_state, G::handleRects(selection));
    setCursor(G::cursorFor(m_state, handle, selection.contains(p)));
    // Once tracking is on, moves arrive without a button held, so the cursor shape keeps following
    // the pointer over handles and the selection.
    setMouseTracking(true);
}

void FullScreenPixmap::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->pos();
    // Each drag state ends in its finished counterpart; a release while Idle or Selected changes
    // nothing.
    if (m_state == G::Drawing) {
        m_state = G::Selected;
        m_end = p;
        repaint();
    } else if (m_state == G::Moving) {
        setMovePoint(p);
        m_state = G::Moved;
        repaint();
    } else if (m_state == G::Resizing) {
        setMovePoint(p);
        m_state = G::Resized;
        repaint();
    }
}

void FullScreenPixmap::mouseDoubleClickEvent(QMouseEvent *)
{
    // Only a finished selection is emitted; a double-click in the middle of a drag is ignored.
    if (m_state != G::Selected && m_state != G::Moved && m_state != G::Resized)
        return;
    emit finishPixmap(cutPixmap());
    hideAll();
}

void FullScreenPixmap::keyPressEvent(QKeyEvent *event)
{
    // Every key but Escape takes QWidget's default handling.
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    resetSelection();
    hideAll();
}

void FullScreenPixmap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPen pen(QBrush(QColor(189, 39, 18, 255), Qt::SolidPattern), 2, Qt::SolidLine, Qt::FlatCap,
                   Qt::BevelJoin);
    painter.setPen(pen);

    // The background's logical size is its pixel size divided by its ratio. Black fills the
    // overlay wherever the background does not cover it.
    const QRect backgroundRect(QPoint(m_x, m_y), m_background.size() / m_background.devicePixelRatio());
    if (m_background.isNull() || !backgroundRect.contains(rect()))
        painter.fillRect(rect(), Qt::black);
    if (!m_background.isNull())
        painter.drawPixmap(m_x, m_y, m_background);
    // The veil dims the loaded area with alpha 100 out of 255; the selection is then painted over
    // it undimmed.
    painter.fillRect(QRect(m_x, m_y, m_width, m_height), QColor(0, 0, 0, 100));

    if (m_state != G::Idle) {
        m_selection = currentSelection();
        painter.drawRect(m_selection);
        // The selected area is drawn straight from the background: no copy
        // of it is made while the user drags.
        if (m_selection.width() > 0 && m_selection.height() > 0 && !m_background.isNull()) {
            // sourceRect turns the logical selection into background pixels using the area's
            // offset and the pixmap's ratio.
            const QRect source = G::sourceRect(m_selection, QPoint(m_x, m_y), m_background.devicePixelRatio());
            painter.drawPixmap(QRectF(m_selection), m_background, QRectF(source));
        }
        for (const QRect &square : G::handleRects(m_selection))
            painter.fillRect(square, QColor(183, 39, 18, 255));

        const QRect box(G::coordBoxRect(m_selection).topLeft(), m_coordBoxSize);
        painter.fillRect(box, QColor(239, 234, 228, 200));
        QFont font(QStringLiteral("微软雅黑"));
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, G::coordText(m_selection));

        // An empty selection has nothing to save.
        m_saveButton->setEnabled(m_selection.width() > 0 && m_selection.height() > 0);
        m_buttonBar->move(G::buttonBarPos(m_selection, m_buttonBar->size()));
        m_buttonBar->show();
    }
    painter.end();

    // Committing after drawing makes the committed rectangle the very one just shown.
    commitSelection();
}

void FullScreenPixmap::commitSelection()
{
    if (m_state != G::Moved && m_state != G::Resized)
        return;
    m_selection = currentSelection();
    m_begin = m_selection.topLeft();
    // m_end lies one past QRect's right() and bottom(); a selection at (10, 20) of 30×40 gives
    // begin (10, 20) and end (40, 60).
    m_end = m_selection.topLeft() + QPoint(m_selection.width(), m_selection.height());
    m_moveStart = m_movePoint = QPoint(0, 0);
    m_state = G::Selected;
}

void FullScreenPixmap::drawTipInfo(QPainter &painter)
{
    const QRect box(G::tipBoxRect(m_width, m_height).topLeft() + QPoint(m_x, m_y), m_tipBoxSize);
    painter.fillRect(box, QColor(100, 100, 100, 200));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter,
                     QStringLiteral("温馨提示\n鼠标拖动进行截屏;截屏区域内右键保存;\n截屏区域外右键取消;ESC退出;"));
}

QPixmap FullScreenPixmap::cutPixmap() const
{
    const QRect selection = currentSelection();
    if (m_background.isNull() || selection.width() <= 0 || selection.height() <= 0)
        return QPixmap();
    const QRect source = G::sourceRect(selection, QPoint(m_x, m_y), m_background.devicePixelRatio())
                             .intersected(QRect(QPoint(0, 0), m_background.size()));
    if (source.isEmpty())
        return QPixmap();
    QPixmap cut = m_background.copy(source);
    cut.setDevicePixelRatio(m_background.devicePixelRatio());
    return cut;
}

bool FullScreenPixmap::writeScreenshot(const QPixmap &cut, QString *path)
{
    if (cut.isNull())
        return false;
    // The working directory, where the program keeps its other files: the
    // executable's folder is not writable once installed. Screenshots are
    // the user's own: the folder is theirs alone.
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("image"));
    const QFileInfo info(folder);
    // A link at the folder's place counts as present, so mkpath is never tried over it; isDir()
    // then follows the link.
    if (!info.exists() && !info.isSymLink()) {
        if (!QDir().mkpath(folder))
            return false;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else if (!info.isDir()) {
        return false;
    }
    const QString stamp = m_clock().toString(QStringLiteral("yyyyMMddhhmmss"));
    for (int n = 0; n < kMaxNameTries; ++n) {
        // A second screenshot within the same second must not overwrite a
        // file the conversation may still be sending.
        const QString name = QStringLiteral("QXimage") + stamp
            + (n == 0 ? QString() : QStringLiteral("_%1").arg(n)) + QStringLiteral(".png");
        const QString candidate = folder + QLatin1Char('/') + name;
        QFile file(candidate);
        // NewOnly fails when the name is taken, so an existing file or link is never opened or
        // written through. A taken name moves on to the next suffix, so the third shot in one
        // second becomes "QXimage<stamp>_2.png". Any other failure ends the search.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const QFileInfo taken(candidate);
            if (taken.exists() || taken.isSymLink())
                continue;
            return false;
        }
        // The partial file is removed so that no broken PNG is left behind.
        if (!cut.save(&file, "PNG") || !file.flush()) {
            file.close();
            file.remove();
            return false;
        }
        file.close();
        *path = candidate;
        return true;
    }
    return false;
}

void FullScreenPixmap::savePixmap()
{
    const QRect selection = currentSelection();
    if (m_state == G::Idle || selection.width() <= 0 || selection.height() <= 0)
        return;
    QString path;
    if (!writeScreenshot(cutPixmap(), &path)) {
        qWarning().noquote() << QStringLiteral("FullScreenPixmap: the screenshot could not be saved in %1")
                                    .arg(QDir::current().absoluteFilePath(QStringLiteral("image")));
        // The overlay is hidden before the error box appears.
        hideAll();
        showSaveError();
        return;
    }
    emit signal_saveImagePath(path);
    hideAll();
}

void FullScreenPixmap::showSaveError()
{
    // Only one error box is kept: an earlier box still open is scheduled for deletion first.
    if (m_errorBox)
        m_errorBox->deleteLater();
    auto *box = new BaseTipWidget(nullptr);
    box->resize(391, 210);
    box->setMessage(QStringLiteral("截图保存失败！"));
    // Not exec(): the box must not run a nested loop inside the button's
    // click; application-modal so it is answered before anything else.
    box->setWindowModality(Qt::ApplicationModal);
    m_errorBox = box;
    box->show();
}

void FullScreenPixmap::cancelSelectedRect()
{
    resetSelection();
    m_buttonBar->hide();
    repaint();
}

void FullScreenPixmap::slot_quit()
{
    hideAll();
}

void FullScreenPixmap::hideAll()
{
    m_buttonBar->hide();
    hide();
}
