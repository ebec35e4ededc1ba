/*
 * Builds the add-friend card's widget tree in its constructor and does nothing else. A grid holds
 * one grey body whose vertical column stacks four 198-wide rows: a 90-high picture row, then three
 * 30-high rows for the two text lines and the button, then a spacer. The helpers in the anonymous
 * namespace make one row, centre one child in a row between two expanding spacers, and make a
 * fixed-size plain-text label. Every widget hangs from the card through Qt parents.
 */
#include "Chat/AddItem.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "CustomControls/RecPicToRound.h"

namespace {

// Each row is held to the card's 198 width so the column never widens; a null style leaves the
// row's sheet untouched.
QWidget *row(const char *name, QWidget *parent, int height, const char *style)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    w->setFixedSize(198, height);
    if (style)
        w->setStyleSheet(QLatin1String(style));
    return w;
}

// The spacers are expanding, so left and right are only their preferred widths and the child stays
// centred in whatever space is left; for the icon row 66 + 60 + 66 gives exactly 198.
QHBoxLayout *centre(QWidget *on, QWidget *child, int left, int right)
{
    auto *l = new QHBoxLayout(on);
    l->setSpacing(0);
    l->setContentsMargins(0, 0, 0, 0);
    l->addSpacerItem(new QSpacerItem(left, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    l->addWidget(child);
    l->addSpacerItem(new QSpacerItem(right, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return l;
}

QLabel *textLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("TextLabel"), parent);
    label->setObjectName(QLatin1String(name));
    label->setFixedSize(148, 30);
    label->setAlignment(Qt::AlignCenter);
    // Plain text keeps an account or nickname shown as typed, never read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

AddItem::AddItem(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AddItem"));
    resize(198, 198);
    setWindowTitle(QStringLiteral("AddItem"));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget"));
    body->setStyleSheet(QStringLiteral("background:#f4f4f3;"));
    grid->addWidget(body, 0, 0);
    auto *column = new QVBoxLayout(body);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    QWidget *iconRow = row("widget_icon", body, 90, nullptr);
    auto *icon = new RecPicToRound(iconRow);
    icon->setObjectName(QStringLiteral("label_icon"));
    icon->setFixedSize(60, 60);
    // A 30px radius is half the 60px side, which rounds the picture into a circle.
    icon->setStyleSheet(QStringLiteral(
        "QLabel#label_icon{border-radius:30px;border-image:url(:/MsgVerify/Resources/MsgVerify/touxiang_small.png);}"));
    centre(iconRow, icon, 66, 66);
    column->addWidget(iconRow);

    QWidget *idRow = row("widget_id", body, 30, "font-family:\"微软雅黑\";font-size:14px;color:#383d3b;border:none;");
    centre(idRow, textLabel("label_2", idRow), 22, 22);
    column->addWidget(idRow);
    QWidget *nickRow =
        row("widget_nick", body, 30, "font-family:\"微软雅黑\";font-size:12px;color:#383d3b;border:none;");
    centre(nickRow, textLabel("label_3", nickRow), 22, 22);
    column->addWidget(nickRow);

    QWidget *buttonRow =
        row("widget_button", body, 30, "font-family:\"微软雅黑\";font-size:14px;color:#383d3b;border:none;");
    auto *add = new QPushButton(QStringLiteral("加好友"), buttonRow);
    add->setObjectName(QStringLiteral("pushButton_add"));
    add->setFixedSize(105, 30);
    add->setStyleSheet(QStringLiteral(
        "QPushButton{font-family:\"微软雅黑\";font-size:12px;color:#ffffff;background:#53b969;border-radius:2px;}"
        "QPushButton:hover{background:#63c979;}QPushButton:pressed{background:#44ab52;}"
        "QPushButton:disable{font-family:\"微软雅黑\";font-size:12px;color:#999999;border:1px solid #c0c1c0;"
        "border-radius:4px;}"));
    centre(buttonRow, add, 44, 43);
    column->addWidget(buttonRow);
    // The four rows use 180 of the 198 height; this expanding spacer takes the 18 left at the
    // bottom.
    column->addSpacerItem(new QSpacerItem(20, 15, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

// The child widgets and layouts go with the card through their Qt parents.
AddItem::~AddItem() = default;
