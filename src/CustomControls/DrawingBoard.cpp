/*
 * Keeps a list of strokes and texts over a target widget and drives them from the target's events,
 * which eventFilter sees before the target does. A left press in Pen mode appends an empty line
 * item; mouse moves extend it, and the release keeps it only with two points or more. In Text
 * mode, clicks open and commit a floating QTextEdit whose content becomes a text item. Each item
 * stores the target size it was begun at, so setScale must run before scaled() or any box
 * arithmetic: the three scale fields are shared scratch state for one item at a time. paintItems,
 * itemBounds and itemAt all stretch items the same way, so painting, repainting and hit tests
 * agree.
 */
#include "CustomControls/DrawingBoard.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>

#include <climits>
#include <cmath>

namespace {

// The one family used for the editing area, for painting and for measuring, so a committed text is
// drawn and bounded with the font it was typed in.
const QString kFontFamily = QStringLiteral("微软雅黑");
// Texts wrap at any character inside their box and may draw past it, which is why itemBounds
// widens its rectangle.
constexpr int kTextFlags = Qt::TextWrapAnywhere | Qt::TextDontClip;

// Drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2; every scaled coordinate goes
// through it.
int truncated(double v)
{
    return static_cast<int>(v);
}

// Stretch from the size an item was begun at to the present one: 400 now and 800 then gives 0.5.
double factor(int now, int then)
{
    // An item begun on a target of no size has nothing to stretch from.
    return then > 0 ? double(now) / double(then) : 1.0;
}

QFont textFont(double pointSize)
{
    QFont font;
    font.setFamily(kFontFamily);
    // A point size scaled down by a small target, say 12 × 0.05 = 0.6, truncates to 0, and the
    // font then keeps its default size.
    const int size = truncated(pointSize);
    // QFont ignores sizes below 1; say so instead of letting it warn.
    if (size >= 1)
        font.setPointSize(size);
    return font;
}

} // namespace

DrawingBoard::DrawingBoard(QWidget *parent) : QWidget(parent)
{
    // Without a parent there is nothing to annotate: no text area is made, m_target stays null,
    // and the text setters return false.
    if (!parent)
        return;
    m_target = parent;
    // The filter on the target brings its mouse, resize and paint events here; tracking makes
    // moves arrive with no button pressed, which the eraser's hover highlight needs.
    m_target->installEventFilter(this);
    m_target->setMouseTracking(true);
    m_target->show();

    // The editing area is a child of the target, not of the board, so it lies over the target
    // where the user clicks; its own filter catches Backspace and its resizes.
    m_textArea = new QTextEdit(m_target);
    m_textArea->installEventFilter(this);
    m_textArea->setAcceptRichText(false);
    m_textArea->setContextMenuPolicy(Qt::NoContextMenu);
    m_textArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textArea->setStyleSheet(QStringLiteral("QTextEdit \n{\nborder: none;\nbackground:transparent;\n}\n"
                                             "QTextEdit:hover\n{\nborder: 1px dashed black;\n"
                                             "background:transparent;\n}\nQTextEdit:focus \n{\n"
                                             "border: 1px dashed black;\nbackground:transparent;\n}"));
    // Open only between a click and its commit, also when the target's window shows later.
    m_textArea->hide();
    // Each edit refits the area to its text, and turns wrapping back on after Backspace turned it
    // off.
    connect(m_textArea->document(), &QTextDocument::contentsChanged, this, &DrawingBoard::textAreaChanged);

    // These run after the text area exists, so the text setters apply their font and palette to
    // it.
    setPenWidth(2);
    setPenColor(QColor(QStringLiteral("#000000")));
    setTextSize(12);
    setTextColor(QColor(QStringLiteral("#000000")));
}

DrawingBoard::~DrawingBoard() = default;

void DrawingBoard::setMode(int mode)
{
    m_selectedIndex = -1;
    // Committing here stores any typed text before the mode changes.
    finishTextArea();
    m_mode = mode;
}

bool DrawingBoard::setPenColor(QColor color)
{
    m_penColor = color;
    return true;
}

bool DrawingBoard::setPenWidth(int width)
{
    m_penWidth = width;
    return true;
}

bool DrawingBoard::setTextColor(QColor color)
{
    if (!m_textArea)
        return false;
    // Only the Text role is set; finishTextArea reads the committed item's color back from this
    // palette.
    QPalette palette;
    palette.setBrush(QPalette::Text, QBrush(color, Qt::SolidPattern));
    m_textArea->setPalette(palette);
    m_textColor = color;
    return true;
}

bool DrawingBoard::setTextSize(int pointSize)
{
    if (!m_textArea)
        return false;
    m_textArea->setFont(textFont(pointSize));
    m_textSize = pointSize;
    return true;
}

void DrawingBoard::revoke()
{
    finishTextArea();
    if (!m_items.isEmpty())
        m_items.removeLast();
    if (m_target)
        m_target->update();
}

void DrawingBoard::clearAll()
{
    finishTextArea();
    m_items.clear();
    if (m_target)
        m_target->update();
}

void DrawingBoard::textAreaChanged()
{
    if (!m_textArea)
        return;
    fitTextArea();
    // Backspace's release may have turned wrapping off to let the area shrink; the next change
    // restores wrapping at any character.
    if (m_textArea->wordWrapMode() == QTextOption::NoWrap)
        m_textArea->setWordWrapMode(QTextOption::WrapAnywhere);
}

void DrawingBoard::fitTextArea()
{
    QTextDocument *doc = m_textArea->document();
    // The width is the widest line plus 30 pixels and the height is the document's; both stay
    // within the maximum that limitTextArea sets, so a long line wraps at the target's edge.
    m_textArea->resize(truncated(doc->idealWidth() + 30), truncated(doc->size().height()));
}

void DrawingBoard::limitTextArea()
{
    // A target shrunk past the text area leaves it no room rather than a negative one.
    m_textArea->setMaximumSize(std::max(0, m_target->width() - m_textArea->x()),
                               std::max(0, m_target->height() - m_textArea->y()));
}

void DrawingBoard::showTextArea(const QPoint &pos)
{
    if (!m_textArea || !m_textArea->isHidden())
        return;
    // Opens 2 pixels right of and below the click, and finishTextArea stores the text 4 more
    // pixels in: a click at (100, 50) gives an area at (102, 52) and a text box at (106, 56).
    m_textArea->move(pos.x() + 2, pos.y() + 2);
    limitTextArea();
    m_textArea->setFocus();
    m_textArea->show();
    // Cleared after showing, so no earlier text appears; the contentsChanged this sends refits the
    // empty area.
    m_textArea->clear();
    m_textFinished = false;
}

void DrawingBoard::finishTextArea()
{
    // Does nothing while the area is hidden, so setMode, revoke and clearAll may call it whether
    // or not a text is open.
    if (!m_textArea || m_textArea->isHidden())
        return;
    m_textArea->hide();
    QTextDocument *doc = m_textArea->document();
    // An empty text adds no item. The type and board size come from the press that opened the
    // area, since m_currentItem was filled then.
    if (!doc->isEmpty()) {
        m_currentItem.textRect = QRect(m_textArea->x() + 4, m_textArea->y() + 4, truncated(doc->idealWidth()),
                                       m_textArea->height());
        m_currentItem.text = m_textArea->toPlainText();
        m_currentItem.textColor = m_textArea->palette().color(QPalette::Text);
        // A font given in pixels reports a point size of -1, which is stored as 0.
        m_currentItem.textSize = uint32_t(std::max(0, m_textArea->font().pointSize()));
        m_items.append(m_currentItem);
        m_target->update();
    }
    // Set even for an empty text, so the next Text click opens a new area.
    m_textFinished = true;
}

void DrawingBoard::setScale(const DrawingItem &item)
{
    // Every scaled() and box computation that follows uses the factors of the last item passed
    // here. Example: an item begun at 800×600 and now shown at 1600×600 gives 2, 1 and a mean of
    // 1.5, which scales the widths, heights and font sizes of texts.
    m_scaleX = factor(m_target->width(), item.boardSize.width());
    m_scaleY = factor(m_target->height(), item.boardSize.height());
    m_scale = (m_scaleX + m_scaleY) / 2;
}

QPoint DrawingBoard::scaled(const QPoint &p) const
{
    return QPoint(truncated(p.x() * m_scaleX), truncated(p.y() * m_scaleY));
}

QRect DrawingBoard::itemBounds(int index)
{
    if (!m_target || index < 0 || index >= m_items.size())
        return QRect();
    const DrawingItem &item = m_items.at(index);
    setScale(item);
    if (item.type == 1) {
        if (item.points.size() < 2)
            return QRect();
        int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
        for (const QPoint &p : item.points) {
            const QPoint s = scaled(p);
            left = std::min(left, s.x());
            top = std::min(top, s.y());
            right = std::max(right, s.x());
            bottom = std::max(bottom, s.y());
        }
        // Widened by the pen width plus 2 on each side, more than the half width a square cap and
        // antialiasing reach past the points.
        const int grow = int(item.penWidth) + 2;
        return QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-grow, -grow, grow, grow);
    }
    if (item.type == 2) {
        // Position stretches per axis and size by the mean factor, as in paintItems, so these
        // bounds match what was painted.
        const QRect box(truncated(item.textRect.x() * m_scaleX), truncated(item.textRect.y() * m_scaleY),
                        truncated(item.textRect.width() * m_scale), truncated(item.textRect.height() * m_scale));
        // The text is not clipped to its box, so take what it really covers.
        const QFontMetrics metrics(textFont(item.textSize * m_scale));
        return box.normalized().united(metrics.boundingRect(box, kTextFlags, item.text)).adjusted(-2, -2, 2, 2);
    }
    return QRect();
}

void DrawingBoard::repaintItem(int index)
{
    const QRect r = itemBounds(index);
    // An out-of-range index, such as -1 for no selection, gives an empty rectangle and no repaint.
    if (!r.isEmpty())
        m_target->update(r);
}

void DrawingBoard::paintItems()
{
    // A painter on the target is valid here only because this runs during the target's Paint
    // event.
    QPainter painter(m_target);
    // HighQualityAntialiasing does nothing on the raster engine; this looks the same.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < m_items.size(); ++i) {
        const DrawingItem &item = m_items.at(i);
        setScale(item);
        // The eraser's hovered item is drawn in its highlight color; in other modes
        // m_selectedIndex is ignored.
        const bool highlighted = isMode(EraseOne) && i == m_selectedIndex;
        if (item.type == 1) {
            // A stroke with one point draws nothing; such a stroke exists only while a button is
            // held.
            if (item.points.size() < 2)
                continue;
            painter.setPen(QPen(QBrush(highlighted ? item.highlightColor : item.penColor, Qt::SolidPattern),
                                item.penWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            QPoint from = scaled(item.points.at(0));
            for (int k = 1; k < item.points.size(); ++k) {
                const QPoint to = scaled(item.points.at(k));
                painter.drawLine(from, to);
                from = to;
            }
        } else if (item.type == 2) {
            painter.setFont(textFont(item.textSize * m_scale));
            painter.setPen(QPen(highlighted ? item.highlightColor : item.textColor));
            const QRect box(truncated(item.textRect.x() * m_scaleX), truncated(item.textRect.y() * m_scaleY),
                            truncated(item.textRect.width() * m_scale),
                            truncated(item.textRect.height() * m_scale));
            painter.drawText(box, kTextFlags, item.text);
        }
    }
}

float DrawingBoard::pointDistance(const QPoint &a, const QPoint &b)
{
    const int dx = a.x() - b.x();
    const int dy = a.y() - b.y();
    return float(std::sqrt(double(dx) * dx + double(dy) * dy));
}

float DrawingBoard::pointToLineDistance(int x1, int y1, int x2, int y2, int x, int y)
{
    // The projection onto the segment, clamped to its ends. Heron's formula
    // in single precision gives NaN for a point in line with the segment.
    const double dx = double(x2) - x1;
    const double dy = double(y2) - y1;
    const double len2 = dx * dx + dy * dy;
    // t is the projection's place along the segment, 0 at the first end and 1 at the second; a
    // zero-length segment keeps t at 0 and measures to that point. Example: segment (0,0)-(10,0)
    // and point (15,3) give t 1.5, clamped to 1, and a distance of sqrt(25 + 9) ≈ 5.83.
    double t = 0;
    if (len2 > 0) {
        t = ((double(x) - x1) * dx + (double(y) - y1) * dy) / len2;
        t = std::min(1.0, std::max(0.0, t));
    }
    const double px = x1 + t * dx - x;
    const double py = y1 + t * dy - y;
    return float(std::sqrt(px * px + py * py));
}

int DrawingBoard::itemAt(const QPoint &pos)
{
    if (!m_target)
        return -1;
    // Searches from the last item down, so the one painted on top wins.
    for (int i = m_items.size() - 1; i >= 0; --i) {
        const DrawingItem &item = m_items.at(i);
        setScale(item);
        if (item.type == 1) {
            // Half the pen width plus one, in integer arithmetic: width 2 gives 2 and width 5
            // gives 3. The distance is truncated, so 5.83 counts as 5.
            const int tolerance = int(item.penWidth / 2 + 1);
            for (int k = 1; k < item.points.size(); ++k) {
                const QPoint a = scaled(item.points.at(k - 1));
                const QPoint b = scaled(item.points.at(k));
                const int d = truncated(pointToLineDistance(a.x(), a.y(), b.x(), b.y(), pos.x(), pos.y()));
                if (d >= 0 && d <= tolerance)
                    return i;
            }
        } else if (item.type == 2) {
            // The text box is tested 5 pixels narrower and shorter before scaling, so a stored
            // 80×20 box at scale 1 becomes 75×15; contains(pos, false) counts its edges.
            const QRect box(truncated(item.textRect.x() * m_scaleX), truncated(item.textRect.y() * m_scaleY),
                            truncated((item.textRect.width() - 5) * m_scale),
                            truncated((item.textRect.height() - 5) * m_scale));
            if (box.contains(pos, false))
                return i;
        }
    }
    return -1;
}

bool DrawingBoard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Checked before the target test because it watches the text area. After Backspace, an area
    // narrower than its maximum stops wrapping and shrinks to its text, and textAreaChanged
    // restores wrapping on the next edit.
    if (m_textArea && watched == m_textArea && type == QEvent::KeyRelease
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Backspace) {
        if (m_textArea->width() < m_textArea->maximumWidth()) {
            m_textArea->setWordWrapMode(QTextOption::NoWrap);
            m_textArea->adjustSize();
        }
    }
    if (!m_target)
        return false;

    // Resizes of either widget are passed on; in Text mode the area's bounds and size follow the
    // target's new size.
    if (type == QEvent::Resize && (watched == m_target || watched == m_textArea)) {
        if (isMode(Text)) {
            limitTextArea();
            fitTextArea();
        }
        return false;
    }
    if (watched != m_target)
        return false;

    switch (type) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        // A press is ignored while the other button is held, so only one stroke is built at a
        // time.
        if (e->button() == Qt::LeftButton && !m_rightPressed) {
            m_leftPressed = true;
            m_leftStroke = false;
            // Type and board size are taken at every press, also in Text mode, where the item that
            // finishTextArea stores uses them.
            m_currentItem.type = m_mode;
            m_currentItem.boardSize = m_target->size();
            if (isMode(Pen)) {
                m_currentItem.penColor = m_penColor;
                m_currentItem.penWidth = uint32_t(std::max(0, m_penWidth));
                // The stroke starts empty, and moves append its points.
                m_items.append(m_currentItem);
                m_leftStroke = true;
            } else if (isMode(Text)) {
                // Clicks alternate: one opens an area at the click, the next commits it.
                if (m_textFinished)
                    showTextArea(e->pos());
                else
                    finishTextArea();
            }
        } else if (e->button() == Qt::RightButton && !m_leftPressed) {
            // The right button draws with the same pen, but its release removes the stroke, so a
            // right-button line shows only while the button is held.
            m_rightPressed = true;
            m_rightStroke = false;
            m_currentItem.type = m_mode;
            m_currentItem.boardSize = m_target->size();
            if (isMode(Pen)) {
                m_currentItem.penColor = m_penColor;
                m_currentItem.penWidth = uint32_t(std::max(0, m_penWidth));
                m_items.append(m_currentItem);
                m_rightStroke = true;
            }
        }
        break;
    }
    case QEvent::MouseButtonDblClick: {
        auto *e = static_cast<QMouseEvent *>(event);
        // A double click opens an area when none is open; showTextArea ignores it otherwise.
        if (e->button() == Qt::LeftButton && isMode(Text))
            showTextArea(e->pos());
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton && m_leftPressed) {
            m_leftPressed = false;
            if (!m_items.isEmpty()) {
                if (isMode(Pen)) {
                    // A click without movement leaves a stroke of fewer than two points, which is
                    // dropped.
                    if (m_leftStroke && m_items.last().points.size() < 2)
                        m_items.removeLast();
                } else if (isMode(EraseOne)) {
                    // A release in EraseOne mode deletes the hovered item, then selects whatever
                    // is now under the pointer.
                    if (m_selectedIndex >= 0 && m_selectedIndex < m_items.size())
                        m_items.remove(m_selectedIndex);
                    m_selectedIndex = itemAt(e->pos());
                }
            }
            m_leftStroke = false;
        } else if (e->button() == Qt::RightButton && m_rightPressed) {
            m_rightPressed = false;
            if (m_rightStroke && !m_items.isEmpty() && m_items.last().type == 1)
                m_items.removeLast();
            m_rightStroke = false;
        }
        // The whole target repaints, since items may have been removed.
        m_target->update();
        break;
    }
    case QEvent::MouseMove: {
        // With mouse tracking, moves also arrive when there is no item to extend or hit.
        if (m_items.isEmpty())
            break;
        auto *e = static_cast<QMouseEvent *>(event);
        if (isMode(Pen) && (m_leftPressed || m_rightPressed)) {
            DrawingItem &item = m_items.last();
            item.points.append(e->pos());
            // Only the new segment needs painting.
            setScale(item);
            const QPoint to = scaled(item.points.last());
            // A first point repaints a rectangle around itself alone.
            const QPoint from = item.points.size() > 1 ? scaled(item.points.at(item.points.size() - 2)) : to;
            const int grow = int(item.penWidth) + 2;
            m_target->update(QRect(from, to).normalized().adjusted(-grow, -grow, grow, grow));
        } else if (isMode(EraseOne)) {
            // The view repaints only when the hovered item changes, and then only the old and new
            // items' areas.
            const int old = m_selectedIndex;
            m_selectedIndex = itemAt(e->pos());
            if (old != m_selectedIndex) {
                repaintItem(old);
                repaintItem(m_selectedIndex);
            }
        }
        break;
    }
    case QEvent::Paint:
        // Items are painted before the target's own paint handler, since the event continues after
        // this returns false.
        paintItems();
        break;
    default:
        break;
    }
    return false;
}
