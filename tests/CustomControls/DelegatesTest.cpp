/*
 * Checks two item delegates by calling their paint and editorEvent directly, with no event loop or
 * visible view. PaintFixture renders one "Hello world" cell through NoFocusDelegate into a white
 * 160×24 image for a chosen pair of flags and a style state, and pixelsNotOf counts how much of a
 * picture differs from one expected colour. LineFixture keeps a one-row, five-column model and a
 * QTableView that holds a QLineDelegate, and send turns a small event enum into synthetic mouse or
 * key events for editorEvent. The table test builds a fresh LineFixture per case, so no model
 * value carries from one case to the next.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

#include "CustomControls/NoFocusDelegate.h"
#include "CustomControls/QLineDelegate.h"
#include "support/QxTestEnv.h"

namespace {

// Fill colour the tests expect under the pointer; pixels are compared exactly, so a change to the
// delegate's hover colour must be matched here.
const QColor kHover(0xcb, 0xcb, 0xcb);

// The model outlives every paint call, so model.index(0, 0) stays valid; each call builds its own
// delegate, so no delegate state carries between pictures.
struct PaintFixture {
    QStandardItemModel model;
    PaintFixture() { model.appendRow(new QStandardItem(QStringLiteral("Hello world"))); }

    // The two bools go to the delegate's constructor in the order blank, hoverOnly; state is or-ed
    // onto Enabled and Active, so each check names only the bits it cares about.
    QImage paint(bool blank, bool hoverOnly, QStyle::State state)
    {
        NoFocusDelegate delegate(nullptr, blank, hoverOnly);
        QStyleOptionViewItem option;
        // The option rect matches the image, so everything drawn inside the rect is visible; the
        // column x 150 used below lies right of the left-aligned text and samples background only.
        option.rect = QRect(0, 0, 160, 24);
        option.state = QStyle::State_Enabled | QStyle::State_Active | state;
        option.palette = QApplication::palette();
        option.font = QApplication::font();
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        // RGB32 has no alpha, so pixelColor compares exactly with opaque colours; the white fill
        // is the baseline that the "nothing painted" checks look for.
        QImage image(160, 24, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(0, 0));
        return image;
    }
};

// Each comparison adds 0 or 1, so 0 means the image is one flat colour, for example all 3840
// pixels of a 160×24 picture white.
int pixelsNotOf(const QImage &image, const QColor &color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) != color;
    return n;
}

} // namespace

TEST(NoFocusDelegate, PaintsWhatItsFlagsAllow)
{
    PaintFixture f;
    const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);

    // Blank wins over everything.
    EXPECT_EQ(pixelsNotOf(f.paint(true, false, QStyle::State_MouseOver | QStyle::State_Selected), Qt::white), 0);
    // With both flags set the picture is still untouched, so blank takes precedence over
    // hoverOnly.
    EXPECT_EQ(pixelsNotOf(f.paint(true, true, QStyle::State_MouseOver), Qt::white), 0);

    // Hover only: the fill and nothing else, not even for a selected entry.
    EXPECT_EQ(pixelsNotOf(f.paint(false, true, QStyle::State_MouseOver | QStyle::State_Selected), kHover), 0);
    // Without MouseOver hoverOnly draws nothing, so the fill depends on the state and not on the
    // flag alone.
    EXPECT_EQ(pixelsNotOf(f.paint(false, true, QStyle::State_None), Qt::white), 0);

    // Full: the fill under the pointer and the text over it.
    const QImage hovered = f.paint(false, false, QStyle::State_MouseOver);
    EXPECT_EQ(hovered.pixelColor(150, 1), kHover);
    // More than 10 pixels off the fill colour shows text over it; the low threshold keeps the
    // check free of font metrics.
    EXPECT_GT(pixelsNotOf(hovered, kHover), 10);

    // Selected: the highlight and the text, and focus changes no pixel.
    const QImage selected = f.paint(false, false, QStyle::State_Selected);
    EXPECT_EQ(selected.pixelColor(150, 1), highlight);
    EXPECT_GT(pixelsNotOf(selected, highlight), 10);
    // QImage equality compares pixels, so identical pictures mean HasFocus adds no focus frame,
    // both for selected and for plain cells.
    EXPECT_EQ(f.paint(false, false, QStyle::State_Selected | QStyle::State_HasFocus), selected);
    EXPECT_EQ(f.paint(false, false, QStyle::State_HasFocus), f.paint(false, false, QStyle::State_None));
}

namespace {

// Select maps to Qt::Key_Select; KeyA stands for any key the delegate is expected to ignore.
enum class Ev { LeftRelease, LeftDouble, RightRelease, LeftPress, Space, Select, KeyA };

struct LineFixture {
    QTableView view;
    // One row, five columns: column 0 is the one the cases expect to toggle, and column 4 is the
    // one the paint test expects to draw nothing.
    QStandardItemModel model{1, 5};
    QLineDelegate *delegate;
    QRect cell{0, 0, 100, 30};

    // The delegate's initializer uses view, which works because view is declared, and so
    // constructed, before delegate; parenting it to the view ties its lifetime to the view.
    LineFixture() : delegate(new QLineDelegate(&view))
    {
        view.setModel(&model);
        view.setItemDelegate(delegate);
    }

    // Only option.rect is set, so the delegate has to work from the rect alone; the result is
    // editorEvent's answer, and the final false covers an enum value outside the switch.
    bool send(Ev ev, int column, QPoint pos)
    {
        QStyleOptionViewItem option;
        option.rect = cell;
        const QModelIndex index = model.index(0, column);
        auto mouse = [&](QEvent::Type type, Qt::MouseButton button) {
            QMouseEvent e(type, pos, button, button, Qt::NoModifier);
            return delegate->editorEvent(&e, &model, option, index);
        };
        auto key = [&](int k) {
            QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
            return delegate->editorEvent(&e, &model, option, index);
        };
        switch (ev) {
        case Ev::LeftRelease: return mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
        case Ev::LeftDouble: return mouse(QEvent::MouseButtonDblClick, Qt::LeftButton);
        case Ev::RightRelease: return mouse(QEvent::MouseButtonRelease, Qt::RightButton);
        case Ev::LeftPress: return mouse(QEvent::MouseButtonPress, Qt::LeftButton);
        case Ev::Space: return key(Qt::Key_Space);
        case Ev::Select: return key(Qt::Key_Select);
        case Ev::KeyA: return key(Qt::Key_A);
        }
        return false;
    }
};

} // namespace

TEST(QLineDelegate, EditorEventTogglesOnlyTheCheckBoxColumn)
{
    // inside comes from the same checkBoxRect the delegate uses for a 100×30 cell, so it stays on
    // the box whatever the style's indicator size; (2, 2) lies left of a box centred at x 50
    // unless the indicator were wider than 96.
    const QPoint inside = QLineDelegate::checkBoxRect(QRect(0, 0, 100, 30)).center();
    const QPoint outside(2, 2);
    // Per case: the initial value, events in order, the expected return of each editorEvent and
    // the value afterwards. The double-click rows show that a double click is consumed without
    // toggling: release, double click, release turns false into true, keeps it, then back to
    // false.
    struct Case {
        const char *name;
        int column;
        QVariant initial;
        std::vector<Ev> events;
        QPoint pos;
        std::vector<bool> answers;
        QVariant after;
    } cases[] = {
        {"left release on the box", 0, false, {Ev::LeftRelease}, inside, {true}, true},
        {"left release beside it", 0, false, {Ev::LeftRelease}, outside, {false}, false},
        {"double click alone is consumed", 0, true, {Ev::LeftDouble}, inside, {true}, true},
        {"full double click toggles twice", 0, false, {Ev::LeftRelease, Ev::LeftDouble, Ev::LeftRelease}, inside,
         {true, true, true}, false},
        {"double click beside it", 0, false, {Ev::LeftDouble}, outside, {false}, false},
        {"space anywhere", 0, true, {Ev::Space}, outside, {true}, false},
        {"select anywhere", 0, false, {Ev::Select}, outside, {true}, true},
        {"other keys", 0, false, {Ev::KeyA}, outside, {false}, false},
        {"right button", 0, false, {Ev::RightRelease, Ev::LeftPress}, inside, {false, false}, false},
        {"text column centre", 1, QStringLiteral("李雷"), {Ev::LeftRelease, Ev::Space}, inside, {false, false},
         QStringLiteral("李雷")},
        {"text \"1\" reads true", 0, QStringLiteral("1"), {Ev::LeftRelease}, inside, {true}, false},
        {"empty text reads false", 0, QStringLiteral(""), {Ev::LeftRelease}, inside, {true}, true},
        {"\"false\" reads false", 0, QStringLiteral("false"), {Ev::Space}, inside, {true}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LineFixture f;
        // After is compared as a QVariant, so a toggled text comes back as a bool: "1" reads true
        // and becomes false, while "" and "false" become true.
        f.model.setData(f.model.index(0, c.column), c.initial);
        std::vector<bool> answers;
        for (Ev ev : c.events)
            answers.push_back(f.send(ev, c.column, c.pos));
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(f.model.index(0, c.column).data(), c.after);
    }
}

TEST(QLineDelegate, PaintsACentredCheckBoxAndCentredText)
{
    LineFixture f;
    EXPECT_EQ(f.delegate->parent(), &f.view);

    QStyleOptionButton button;
    // The expected box is the style's indicator size centred with integer halves; the odd 101×31
    // cell makes the rounding visible, since 101 / 2 is 50 and 31 / 2 is 15.
    const QRect indicator = QApplication::style()->subElementRect(QStyle::SE_CheckBoxIndicator, &button);
    const QRect box = QLineDelegate::checkBoxRect(QRect(10, 20, 101, 31));
    EXPECT_EQ(box.size(), indicator.size());
    EXPECT_EQ(box.left(), 10 + 101 / 2 - indicator.width() / 2);
    EXPECT_EQ(box.top(), 20 + 31 / 2 - indicator.height() / 2);

    auto render = [&](int column, const QVariant &value) {
        f.model.setData(f.model.index(0, column), value);
        QStyleOptionViewItem option;
        option.rect = f.cell;
        // Selected and HasFocus are set on purpose, so the white corners below show the delegate
        // draws neither selection nor focus.
        option.state = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Enabled;
        QImage image(f.cell.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        f.delegate->paint(&painter, option, f.model.index(0, column));
        return image;
    };
    const QImage on = render(0, true);
    const QImage off = render(0, false);
    EXPECT_NE(on, off);
    // Nothing outside the box: no background, selection or focus.
    EXPECT_EQ(on.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(on.pixelColor(98, 28), QColor(Qt::white));

    const QImage text = render(2, QStringLiteral("王"));
    EXPECT_GT(pixelsNotOf(text, Qt::white), 0);
    EXPECT_EQ(text.pixelColor(1, 1), QColor(Qt::white));
    // Column 4 is expected to draw nothing at all, even with text in the model.
    EXPECT_EQ(pixelsNotOf(render(4, QStringLiteral("hidden")), Qt::white), 0);
}
