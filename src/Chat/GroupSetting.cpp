/*
 * Builds the group settings dialog entirely in code: a grid on the dialog holds one body widget,
 * whose zero-spacing column stacks a gradient title band over a form of name, introduction and
 * button rows. Each helper in the anonymous namespace creates one named child with its parent
 * already set, so the dialog's object tree owns and later deletes every widget, layout and spacer
 * added to a layout. Object names matter where a stylesheet selects by id, as widget_top does. The
 * constructor's last step wires the two buttons to accept and reject.
 */
#include "Chat/GroupSetting.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Shared by the prompt and both form labels; its border:none overrides the side borders that a
// parent box's selector-less stylesheet would otherwise pass down to the label.
const QString kLabelStyle =
    QStringLiteral("border:none;font-size:12px;font-family:\"微软雅黑\";color:#383d3b;");
// A stylesheet with no selector applies to the box and to every child in it, so each child that
// must not show these borders sets its own border rule.
const QString kSideBorders = QStringLiteral("border-left:1px solid #d1d1d2;\nborder-right:1px solid #d1d1d2;");
// Set on both editors, which replaces the side borders they would inherit from their boxes with a
// full rounded frame.
const QString kBoxBorder = QStringLiteral("border:1px solid #d1d1d2;\nborder-radius:4px;");

// Sets only a minimum size, so a layout may still grow the widget past w by h but never shrink it
// below.
QWidget *box(const char *name, QWidget *parent, int w, int h)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setMinimumSize(w, h);
    return widget;
}

template <typename L>
L *plainLayout(const char *name, QWidget *on)
{
    auto *layout = new L(on);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

QLabel *label(const char *name, const QString &text, const QString &style, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setStyleSheet(style);
    return l;
}

QPushButton *button(const char *name, const QString &text, const QString &style, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(116, 33);
    b->setMaximumSize(64, 30);
    b->setCursor(Qt::ArrowCursor);
    b->setStyleSheet(style);
    return b;
}

} // namespace

GroupSetting::GroupSetting(QWidget *parent)
    : BaseDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("GroupSetting"));
    resize(392, 328);
    setMinimumSize(392, 328);
    setWindowTitle(QStringLiteral("群设置"));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);
    // The 374 by 310 minimum is exactly the two parts stacked below: the 68-high top band plus the
    // 242-high form, with no spacing between them.
    QWidget *body = box("widget", this, 374, 310);
    grid->addWidget(body, 0, 0);
    auto *column = plainLayout<QVBoxLayout>("verticalLayout", body);

    // Its 68 pixels are the sum of its column: spacers of 5, then the 25-high title and brief
    // rows, then spacers of 8 and 5.
    QWidget *top = box("widget_top", body, 374, 68);
    // The #widget_top selector confines the gradient and the top and side borders to this widget,
    // so the title and prompt labels inside do not repeat them.
    top->setStyleSheet(QStringLiteral(
        "QWidget#widget_top{font-size:12px;font-family:\"微软雅黑\";"
        "background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, stop:0 rgb(246, 246, 247), "
        "stop:1 rgb(240, 240, 241));border-top-left-radius:2px;border-top-right-radius:2px;"
        "border-left:1px solid #d1d1d2;border-right:1px solid #d1d1d2;border-top:1px solid #d1d1d2;}"));
    column->addWidget(top);
    auto *topColumn = plainLayout<QVBoxLayout>("verticalLayout_3", top);
    topColumn->addSpacerItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding));
    QWidget *title = box("widget_title", top, 374, 25);
    auto *titleRow = plainLayout<QHBoxLayout>("horizontalLayout_2", title);
    titleRow->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    titleRow->addWidget(label("label_2", QStringLiteral("群设置"),
                              QStringLiteral("border:none;font-size:16px;font-family:\"微软雅黑\";color:#000000;"),
                              title));
    titleRow->addSpacerItem(new QSpacerItem(300, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    topColumn->addWidget(title);
    QWidget *brief = box("widget_brief", top, 374, 25);
    auto *briefRow = plainLayout<QHBoxLayout>("horizontalLayout_3", brief);
    briefRow->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    QLabel *prompt = label("label_3", QStringLiteral("请设置群名称、群介绍"), kLabelStyle, brief);
    prompt->setMinimumSize(351, 25);
    briefRow->addWidget(prompt);
    topColumn->addWidget(brief);
    topColumn->addSpacerItem(new QSpacerItem(20, 8, QSizePolicy::Minimum, QSizePolicy::Expanding));
    topColumn->addSpacerItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // 242 is the three rows stacked in it: 55 for the name row, 121 for the introduction and 66
    // for the buttons.
    QWidget *form = box("widget_2", body, 374, 242);
    // Selector-less, so the light background reaches every row and editor in the form unless a
    // child sets its own.
    form->setStyleSheet(QStringLiteral("background:#fdfdfd;"));
    column->addWidget(form);
    auto *formColumn = plainLayout<QVBoxLayout>("verticalLayout_2", form);

    QWidget *nameBox = box("widget_name", form, 374, 55);
    nameBox->setStyleSheet(kSideBorders);
    auto *nameRow = plainLayout<QHBoxLayout>("horizontalLayout", nameBox);
    nameRow->addSpacerItem(new QSpacerItem(19, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    QLabel *nameLabel = label("label_name", QStringLiteral("名称："), kLabelStyle, nameBox);
    nameLabel->setMinimumSize(30, 40);
    nameRow->addWidget(nameLabel);
    auto *name = new QLineEdit(nameBox);
    name->setObjectName(QStringLiteral("lineEdit_name"));
    name->setMinimumSize(202, 30);
    name->setStyleSheet(kBoxBorder);
    nameRow->addWidget(name);
    nameRow->addSpacerItem(new QSpacerItem(111, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    formColumn->addWidget(nameBox);

    QWidget *introBox = box("widget_introduce", form, 374, 121);
    introBox->setStyleSheet(kSideBorders);
    auto *introGrid = plainLayout<QGridLayout>("gridLayout_2", introBox);
    introGrid->addItem(new QSpacerItem(16, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    QLabel *introLabel = label("label", QStringLiteral("介绍："), kLabelStyle, introBox);
    introLabel->setMinimumSize(30, 30);
    introGrid->addWidget(introLabel, 0, 1);
    auto *intro = new QTextEdit(introBox);
    intro->setObjectName(QStringLiteral("textEdit"));
    intro->setMinimumSize(300, 110);
    intro->setStyleSheet(kBoxBorder);
    // The editor spans rows 0 and 1 while the label holds row 0 and a tall expanding spacer fills
    // row 1 under it, so the label stays level with the editor's top instead of being centred
    // beside its full height.
    introGrid->addWidget(intro, 0, 2, 2, 1);
    introGrid->addItem(new QSpacerItem(16, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    introGrid->addItem(new QSpacerItem(20, 88, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 1);
    formColumn->addWidget(introBox);

    QWidget *buttons = box("widget_button", form, 374, 66);
    // Side and bottom borders close the frame begun by the top band's top and side borders and by
    // the side borders of the name and introduction rows.
    buttons->setStyleSheet(QStringLiteral("background:#fdfdfd;\nborder-right:1px solid #d1d1d2;\n"
                                          "border-left:1px solid #d1d1d2;\nborder-bottom:1px solid #d1d1d2;"));
    auto *buttonRow = plainLayout<QHBoxLayout>("horizontalLayout_4", buttons);
    buttonRow->addSpacerItem(new QSpacerItem(108, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    QPushButton *send = button(
        "pushButton_send", QStringLiteral("发送"),
        QStringLiteral("QPushButton{font-size:12px;color:#ffffff;font-family:\"微软雅黑\";background:#53b969;"
                       "border-top-left-radius:2px;border-bottom-left-radius:2px;border-top-right-radius:0px;"
                       "border-bottom-right-radius:0px;border:none;}\n"
                       "QPushButton:hover{font-size:12px;color:#ffffff;font-family:\"微软雅黑\";background:#63c979;"
                       "border-top-left-radius:2px;border-bottom-left-radius:2px;border-top-right-radius:0px;"
                       "border-bottom-right-radius:0px;border:none;}\n"
                       "QPushButton:pressed{font-size:12px;color:#ffffff;font-family:\"微软雅黑\";background:#44ab52;"
                       "border-top-left-radius:2px;border-bottom-left-radius:2px;border-top-right-radius:0px;"
                       "border-bottom-right-radius:0px;border:none;}"),
        buttons);
    send->setToolTip(QStringLiteral("发送"));
    buttonRow->addWidget(send);
    buttonRow->addSpacerItem(new QSpacerItem(12, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    QPushButton *cancel = button(
        "pushButton_cancel", QStringLiteral("取消"),
        QStringLiteral("QPushButton{font-size:12px;color:#383d3b;font-family:\"微软雅黑\";background:#e7e7e9;"
                       "border-radius:2px;border:none;}\n"
                       "QPushButton:hover{font-size:12px;color:#383d3b;font-family:\"微软雅黑\";background:#f3f3f3;"
                       "border-radius:2px;border:none;}\n"
                       "QPushButton:pressed{font-size:12px;color:#383d3b;font-family:\"微软雅黑\";"
                       "background:#dddddf;border-radius:2px;border:none;}\n"
                       "QPushButton:disable{color:#999999;border:1px solid #c0c1c0;border-radius:4px;}"),
        buttons);
    buttonRow->addWidget(cancel);
    buttonRow->addSpacerItem(new QSpacerItem(13, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    formColumn->addWidget(buttons);

    // Without these the dialog could not be left once shown modally.
    connect(send, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Nothing to release by hand: every widget, layout and spacer was handed to an object in the
// dialog's tree.
GroupSetting::~GroupSetting() = default;
