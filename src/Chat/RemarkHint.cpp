/*
 * Builds the remark dialog in code and saves the typed remark through the IM friend manager. The
 * constructor copies the friend record, lays out a green title bar with a close button, a prompt,
 * the editor and two buttons, then loads the record's remark into the editor. Saving lives in
 * slot_changeRemark, which both the OK button and keyPressEvent call, and which reads the editor
 * through m_edit, the one widget kept as a member. The close and cancel buttons only close the
 * widget and never reach the friend manager.
 */
#include "Chat/RemarkHint.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "IMtool/module/nim_client_friend.h"

using nim_varorudez::QXFriendManager;

namespace {

// A fixed size pins the widget so neither its layout nor its content can stretch or shrink it.
QWidget *fixedWidget(const char *name, int w, int h, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setFixedSize(w, h);
    return widget;
}

QHBoxLayout *rowLayout(const char *name, QWidget *on)
{
    auto *layout = new QHBoxLayout(on);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// The vertical policy defaults to Minimum, which suits the horizontal gaps that most rows use.
QSpacerItem *spacer(int w, int h, QSizePolicy::Policy hp, QSizePolicy::Policy vp = QSizePolicy::Minimum)
{
    return new QSpacerItem(w, h, hp, vp);
}

// Only the base rule sets font, colour and shape; the hover and pressed rules change just the
// background and take the rest from it. Both dialog buttons use it.
const char kGreenButton[] =
    "QPushButton{font-family:\"微软雅黑\";font-size:12px;color:#ffffff;background:#53b969;border-radius:2px;"
    "border:none;}"
    "QPushButton:hover{background:#63c979;}"
    "QPushButton:pressed{background:#44ab52;}"
    "QPushButton:disable{color:#999999;border:1px solid #c0c1c0;border-radius:4px;}";

} // namespace

RemarkHint::RemarkHint(ClientProtocol::Friendinfo info, QWidget *parent)
    : BaseDialog(parent)
    , m_accid(info.accid)
    , m_info(info)
{
    setObjectName(QStringLiteral("RemarkHint"));
    resize(328, 153);
    setMinimumSize(328, 153);
    setWindowIcon(QIcon(QStringLiteral(":/Login/Resources/Login/Login_logo.png")));
    setWindowTitle(QStringLiteral("修改备注"));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(8, 8, 8, 8);
    // 135 is the 30-high title bar above the 105-high page; inside the page, three 30-high rows
    // leave 15 pixels that the expanding 12-high spacer absorbs.
    QWidget *body = fixedWidget("widget", 310, 135, this);
    grid->addWidget(body, 0, 0);
    auto *column = new QVBoxLayout(body);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    auto *title = new QWidget(body);
    title->setObjectName(QStringLiteral("widget_6"));
    title->setFixedWidth(310);
    title->setMinimumHeight(0);
    title->setMaximumHeight(30);
    // The #widget_6 selector keeps the green background and rounded corners on the bar itself
    // rather than cascading onto the close button.
    title->setStyleSheet(QStringLiteral("QWidget#widget_6{border-top-left-radius:2px;border-top-right-radius:2px;"
                                        "background:#3da72e;}"));
    QHBoxLayout *titleRow = rowLayout("horizontalLayout_4", title);
    titleRow->addSpacerItem(spacer(277, 20, QSizePolicy::Expanding));
    auto *close = new QPushButton(title);
    close->setObjectName(QStringLiteral("pushButton_close"));
    close->setFixedSize(30, 30);
    // A focused button takes Enter and Return itself and is clicked, as
    // dialog buttons are: on "取消" or the close button they do not save.
    close->setAutoDefault(true);
    close->setStyleSheet(QStringLiteral(
        "QPushButton{background:transparent;image:url(:/OverallControl/Resources/OverallControl/closed_default.png);"
        "border-top-right-radius:2px;border:none;}"
        "QPushButton:hover{background:#e95600;image:url(:/OverallControl/Resources/OverallControl/closed_default.png);}"
        "QPushButton:pressed{background:#d94c00;"
        "image:url(:/OverallControl/Resources/OverallControl/closed_pressed.png);}"));
    close->setIcon(QIcon(QStringLiteral(":/Video/Resources/Video/Shut down.png")));
    titleRow->addWidget(close);
    column->addWidget(title);

    QWidget *page = fixedWidget("widget_2", 310, 105, body);
    page->setStyleSheet(QStringLiteral("background:#fdfdfd;"));
    auto *pageColumn = new QVBoxLayout(page);
    pageColumn->setObjectName(QStringLiteral("verticalLayout_2"));
    pageColumn->setSpacing(0);
    pageColumn->setContentsMargins(0, 0, 0, 0);

    QWidget *labelRow = fixedWidget("widget_3", 310, 30, page);
    QHBoxLayout *labelLayout = rowLayout("horizontalLayout", labelRow);
    labelLayout->addSpacerItem(spacer(35, 20, QSizePolicy::Fixed));
    auto *label = new QLabel(QStringLiteral("请输入备注姓名："), labelRow);
    label->setObjectName(QStringLiteral("label"));
    label->setStyleSheet(QStringLiteral("font-family:\"微软雅黑\";font-size:12px;"));
    labelLayout->addWidget(label);
    labelLayout->addSpacerItem(spacer(173, 20, QSizePolicy::Expanding));
    pageColumn->addWidget(labelRow);

    QWidget *editRow = fixedWidget("widget_4", 310, 30, page);
    QHBoxLayout *editLayout = rowLayout("horizontalLayout_2", editRow);
    editLayout->addSpacerItem(spacer(35, 20, QSizePolicy::Expanding));
    // This starting text never shows: the constructor replaces it with the friend's remark before
    // it returns.
    m_edit = new QLineEdit(QStringLiteral("sfsdfsdf "), editRow);
    m_edit->setObjectName(QStringLiteral("lineEdit"));
    m_edit->setFixedSize(240, 25);
    m_edit->setStyleSheet(QStringLiteral(
        "font-family:\"微软雅黑\";font-size:12px;border:1px solid #d1d1d2;border-radius:2px;"));
    editLayout->addWidget(m_edit);
    editLayout->addSpacerItem(spacer(29, 20, QSizePolicy::Expanding));
    pageColumn->addWidget(editRow);
    pageColumn->addSpacerItem(spacer(20, 12, QSizePolicy::Minimum, QSizePolicy::Expanding));

    QWidget *buttons = fixedWidget("widget_5", 310, 30, page);
    buttons->setStyleSheet(QStringLiteral("border-radius:4px;"));
    QHBoxLayout *buttonRow = rowLayout("horizontalLayout_3", buttons);
    buttonRow->addSpacerItem(spacer(152, 20, QSizePolicy::Expanding));
    auto *ok = new QPushButton(QStringLiteral("确定"), buttons);
    ok->setObjectName(QStringLiteral("pushButton_ok"));
    buttonRow->addWidget(ok);
    buttonRow->addSpacerItem(spacer(10, 20, QSizePolicy::Fixed));
    auto *cancel = new QPushButton(QStringLiteral("取消"), buttons);
    cancel->setObjectName(QStringLiteral("pushButton_cancel"));
    buttonRow->addWidget(cancel);
    buttonRow->addSpacerItem(spacer(27, 20, QSizePolicy::Expanding));
    for (QPushButton *b : {ok, cancel}) {
        b->setFixedSize(56, 23);
        b->setStyleSheet(QLatin1String(kGreenButton));
        b->setAutoDefault(true);
    }
    pageColumn->addWidget(buttons);
    column->addWidget(page);

    // The editor starts with focus, so the user can type at once; Return pressed there is left
    // unhandled by the line edit and reaches keyPressEvent, which saves.
    m_edit->setFocus();
    m_edit->setText(m_info.remark);

    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(ok, &QPushButton::clicked, this, &RemarkHint::slot_changeRemark);
}

RemarkHint::~RemarkHint() = default;

void RemarkHint::slot_changeRemark()
{
    const QString text = m_edit->text();
    // The account is converted to UTF-8 once here and used for both the lookup and the update.
    const std::string account = m_accid.toUtf8().toStdString();
    // The IM layer's own record is looked up now and written through its
    // setter: the friend may be gone since the popup opened.
    if (!QXFriendManager::FindFriendProfile(account))
        return;
    // The alias is written even when the text equals the old remark, so every save reaches the IM
    // layer.
    QXFriendManager::SetFriendAlias(account, text.toUtf8().toStdString());
    emit signal_sendchangeRemark(m_info, text);
    close();
}

// Enter from the keypad and Return from the main keyboard both save, and the event goes no
// further, so QDialog's own default-button handling never sees them.
void RemarkHint::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
        slot_changeRemark();
        return;
    }
    // Escape rejects the dialog, which hides it.
    QDialog::keyPressEvent(event);
}
