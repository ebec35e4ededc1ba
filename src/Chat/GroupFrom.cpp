/*
 * Builds the group chat dialog's whole widget tree in code. Small helpers make named boxes,
 * zero-margin layouts, spacers, buttons and labels, and others assemble the style-sheet texts. The
 * main grid holds a title bar across both columns, a conversation column on the left and a stacked
 * right-hand panel. The stack's page 0 is the notice and member list, and its page 1 is the chat
 * history with pager buttons. Each widget gets an object name, which the "#name" style selectors
 * rely on.
 */
#include "Chat/GroupFrom.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "CustomControls/MyTextEdit.h"
#include "CustomControls/myTreeWidget.h"

namespace {

// One border shorthand is shared by every frame line, so all seams get the same grey from a single
// place.
const QString kLine = QStringLiteral("1px solid #d1d1d2");
const QString kFont = QStringLiteral("font-size:12px;font-family:\"微软雅黑\";");
// A top-to-bottom light grey gradient, used by the title bar, the history header and the pager
// bar.
const QString kGradient = QStringLiteral(
    "background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, stop:0 rgb(246, 246, 247), "
    "stop:1 rgb(240, 240, 241));");
const QString kDisabledRule = QStringLiteral(
    "QPushButton:disable{font-size:12px;font-family:\"微软雅黑\";color:#999999;border:1px solid #c0c1c0;"
    "border-radius:4px;}");
const QString kGroupRoom = QStringLiteral(":/GroupRoom/Resources/GroupRoom/");
const QString kChatRoom = QStringLiteral(":/ChatRoom/Resources/ChatRoom/");
const QString kClosed = QStringLiteral(":/MsgVerify/Resources/MsgVerify/closed.png");

// The 8-pixel bar used by the conversation area and the input box; its arrow buttons are hidden by
// giving them zero height and width.
QString thinScrollBar()
{
    return QStringLiteral(
        "QScrollBar:vertical{width:8px;background:transparent;}\n"
        "QScrollBar::handle:vertical{background:rgb(173, 183,187);border-radius:4px;min-height:20px;}\n"
        "QScrollBar::handle:vertical::pressed{background:rgb(173, 183,187, 127);border-radius:4px;min-height:20px;}\n"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{border:none;background:transparent;height:0px;}\n"
        "QScrollBar::up-arrow:vertical,QScrollBar::down-arrow:vertical{border:none;width:0px;height:0px;"
        "background:transparent;}\n"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}\n");
}

// The 10-pixel bar; arrowBackground fills %1, the text's only placeholder, and "#fdfdfd" is passed
// for the standalone bar beside the input.
QString wideScrollBar(const QString &arrowBackground = QStringLiteral("transparent"))
{
    return QStringLiteral(
               "QScrollBar:vertical{width:10px;background:#fdfdfd;border-radius:3px;}\n"
               "QScrollBar::handle:vertical{background:rgb(173, 183,187);border-radius:4px;min-height:30px;}\n"
               "QScrollBar::handle:vertical::pressed{background:rgb(173, 183,187, 127);border-radius:4px;"
               "min-height:30px;}\n"
               "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{border:none;background:#fdfdfd;"
               "height:0px;}\n"
               "QScrollBar::up-arrow:vertical,QScrollBar::down-arrow:vertical{border:none;width:0px;height:0px;"
               "background:%1;}\n"
               "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}\n")
        .arg(arrowBackground);
}

QString imageButton(const QString &normal, const QString &hover, const QString &pressed,
                    const QString &extra = QStringLiteral("border:none;"))
{
    // The four-string arg() fills %1 to %4 in one pass, and extra is repeated in all three states
    // so hover and pressed keep the normal border.
    return QStringLiteral("QPushButton{image:url(%1);%4}\nQPushButton:hover{image:url(%2);%4}\n"
                          "QPushButton:pressed{image:url(%3);%4}")
        .arg(normal, hover, pressed, extra);
}

QString roundButton(const QString &image, int radius)
{
    // Two chained arg() calls: the first puts the image into every %1, the second the radius into
    // every %2, so 15 gives "border-radius:15px" in all three states.
    return QStringLiteral("QPushButton{image:url(%1);border:none;border-radius:%2px;}\n"
                          "QPushButton:hover{image:url(%1);border-radius:%2px;background:rgba(0,0,0,8);}\n"
                          "QPushButton:pressed{image:url(%1);border-radius:%2px;background:rgba(0,0,0,13);}")
        .arg(image)
        .arg(radius);
}

QString pagerButton(const QString &normal, const QString &white)
{
    // Normal and white images both come from the chat-room resources; the disabled rule is
    // appended after arg(), so its text is never scanned for placeholders.
    return QStringLiteral("QPushButton{image:url(%1);border:none;border-radius:13px;}\n"
                          "QPushButton:hover{image:url(%2);border:none;border-radius:13px;background:#4aaf3d;}\n"
                          "QPushButton:pressed{image:url(%2);border:none;border-radius:13px;background:#419b36;}\n")
               .arg(kChatRoom + normal, kChatRoom + white) +
        kDisabledRule;
}

// A negative maxHeight leaves the height uncapped. Only a minimum size is set, so layouts may
// still grow the box.
QWidget *box(const char *name, QWidget *parent, int w, int h, int maxHeight = -1)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setMinimumSize(w, h);
    if (maxHeight >= 0)
        widget->setMaximumHeight(maxHeight);
    return widget;
}

template <typename L>
L *plainLayout(const char *name, QWidget *on)
{
    auto *layout = new L(on);
    layout->setObjectName(QLatin1String(name));
    // No spacing and no margins, so nested layouts add no gaps of their own; the spacers carry all
    // the distances.
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

QSpacerItem *fixed(int w, int h = 20)
{
    // Width is fixed and height minimum, so these only separate items horizontally.
    return new QSpacerItem(w, h, QSizePolicy::Fixed, QSizePolicy::Minimum);
}

QSpacerItem *expanding(int w, int h = 20)
{
    // Takes leftover width, pushing its neighbours apart.
    return new QSpacerItem(w, h, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

QPushButton *button(const char *name, QWidget *parent, int w, int h, bool isFixed, const QString &tip,
                    const QString &style)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(w, h);
    // With isFixed the maximum equals the minimum, so the button keeps exactly w×h; otherwise it
    // may grow.
    if (isFixed)
        b->setMaximumSize(w, h);
    b->setToolTip(tip);
    b->setStyleSheet(style);
    return b;
}

QLabel *label(const char *name, QWidget *parent, const QString &text, const QString &style)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setStyleSheet(style);
    return l;
}

} // namespace

GroupFrom::GroupFrom(QWidget *parent)
    : BaseDialog(parent)
{
    // A name set before construction is kept; only an unnamed dialog is named here.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("GroupFrom"));
    resize(918, 500);
    // The minimum equals the starting size, so the dialog can be enlarged but never made smaller
    // than it opens.
    setMinimumSize(918, 500);

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);
    QWidget *main = box("widget", this, 900, 500);
    grid->addWidget(main, 0, 0);
    // Row 0 holds the title bar spanning both columns; row 1 holds the conversation column (column
    // 0) and the stacked panel (column 1).
    auto *mainGrid = plainLayout<QGridLayout>("gridLayout_6", main);

    // Title bar.
    QWidget *top = box("widget_top", main, 543, 64, 64);
    QFont yahei;
    yahei.setFamily(QStringLiteral("微软雅黑"));
    top->setFont(yahei);
    // The "#widget_top" selector limits the gradient and border to this one widget, so its
    // children do not inherit them.
    top->setStyleSheet(QStringLiteral("QWidget#widget_top{") + kFont + kGradient + QStringLiteral("border:") + kLine +
                       QStringLiteral(";border-top-left-radius:2px;border-top-right-radius:2px;}"));
    mainGrid->addWidget(top, 0, 0, 1, 2);
    auto *topColumn = plainLayout<QVBoxLayout>("verticalLayout_3", top);
    QWidget *bar = box("widget_2", top, 482, 63, 63);
    topColumn->addWidget(bar);
    auto *barRow = plainLayout<QHBoxLayout>("horizontalLayout", bar);
    QWidget *info = box("widget_info", bar, 241, 63, 63);
    auto *infoGrid = plainLayout<QGridLayout>("gridLayout_2", info);
    QLabel *nick = label("label_nick", info, QStringLiteral("昵称"),
                         QStringLiteral("font-size:14px;font-family:\"微软雅黑\";color:#000000;"));
    nick->setMinimumSize(171, 35);
    nick->setMaximumHeight(35);
    // The name spans rows 0 to 1 of column 1 and the signature sits in row 2, between a fixed
    // spacer in column 0 and an expanding one in column 2.
    infoGrid->addWidget(nick, 0, 1, 2, 1);
    QLabel *signature = label("label_signal", info, QStringLiteral("谦虚戒娇，付出不亚于任何人的努力"),
                              kFont + QStringLiteral("color:#7a7b7c;"));
    signature->setMinimumSize(171, 28);
    signature->setMaximumHeight(28);
    infoGrid->addWidget(signature, 2, 1);
    infoGrid->addItem(fixed(20), 1, 0, 2, 1);
    infoGrid->addItem(expanding(23), 1, 2, 2, 1);
    barRow->addWidget(info);
    // A fixed 900-pixel gap between the name block and the button group.
    barRow->addSpacerItem(fixed(900));
    QWidget *w5 = box("widget_5", bar, 0, 63, 63);
    auto *buttonsRow = plainLayout<QHBoxLayout>("horizontalLayout_2", w5);
    buttonsRow->addWidget(button("pushButton_addgroup_2", w5, 30, 30, false, QStringLiteral("建群"),
                                 imageButton(kGroupRoom + "invite_friends_default.png",
                                             kGroupRoom + "invite_friends_hover.png",
                                             kGroupRoom + "invite_friends_pressed.png")));
    buttonsRow->addSpacerItem(fixed(17));
    buttonsRow->addWidget(button("pushButton_report", w5, 30, 30, false, QStringLiteral("建群"),
                                 imageButton(kChatRoom + "report_default.png", kChatRoom + "report_hover.png",
                                             kChatRoom + "report_pressed.png")));
    buttonsRow->addSpacerItem(fixed(16));
    buttonsRow->addWidget(button("pushButton_set", w5, 30, 30, false, QStringLiteral("举报"),
                                 imageButton(kGroupRoom + "set_up_default.png", kGroupRoom + "set_up_hover.png",
                                             kGroupRoom + "set_up_pressed.png")));
    buttonsRow->addSpacerItem(fixed(37, 23));
    buttonsRow->addWidget(button("pushButton_min", w5, 30, 30, true, QStringLiteral("最小化"),
                                 roundButton(kChatRoom + "minimizing.png", 15)));
    QPushButton *max = button(
        "pushButton_max", w5, 30, 30, true, QStringLiteral("最大化"),
        roundButton(kChatRoom + "maxmizing.png", 15) +
            QStringLiteral("\nQPushButton:checked{image:url(:/OverallControl/Resources/OverallControl/restore.png);"
                           "border:none;border-radius:15px;}\n"
                           "QPushButton:checked:hover{image:url(:/OverallControl/Resources/OverallControl/"
                           "restore.png);border-radius:15px;background:rgba(0,0,0,8);}\n"
                           "QPushButton:checked:pressed{image:url(:/OverallControl/Resources/OverallControl/"
                           "restore.png);border-radius:15px;background:rgba(0,0,0,13);}"));
    // Checkable so that the ":checked" rules show the restore image while the button is checked.
    max->setCheckable(true);
    buttonsRow->addWidget(max);
    buttonsRow->addWidget(button("pushButton_close", w5, 30, 30, true, QStringLiteral("关闭"),
                                 roundButton(kClosed, 15) + QLatin1Char('\n') + kDisabledRule));
    buttonsRow->addSpacerItem(fixed(9));
    barRow->addWidget(w5);

    // Conversation column.
    QWidget *chat = box("widget_chat", main, 482, 436);
    mainGrid->addWidget(chat, 1, 0);
    auto *chatColumn = plainLayout<QVBoxLayout>("verticalLayout_5", chat);
    QWidget *content = box("widget_content", chat, 482, 275);
    // A "QWidget{...}" rule reaches every descendant, so the text edit inside also gets this
    // background and font; its own sheet then sets borders and colour.
    content->setStyleSheet(QStringLiteral("QWidget{") + kFont + QStringLiteral("background:#fdfdfd;}\n") +
                           thinScrollBar());
    auto *contentRow = plainLayout<QHBoxLayout>("horizontalLayout_5", content);
    auto *show = new MyTextEdit(content);
    show->setObjectName(QStringLiteral("textEdit_show"));
    // The conversation view's minimum equals the content box's, 482×275.
    show->setMinimumSize(482, 275);
    show->setStyleSheet(QStringLiteral("QTextEdit{border-left:") + kLine + QStringLiteral(";border-right:") + kLine +
                        QStringLiteral(";border-top:none;border-bottom:none;") + kFont +
                        QStringLiteral("color:#5f6467;}\n") + wideScrollBar());
    contentRow->addWidget(show);
    chatColumn->addWidget(content);

    QWidget *send = box("widget_send", chat, 482, 145, 145);
    send->setStyleSheet(QStringLiteral("QWidget{") + kFont + QStringLiteral("background:#fdfdfd;}"));
    auto *sendColumn = plainLayout<QVBoxLayout>("verticalLayout_2", send);
    QWidget *tools = box("widget_Button", send, 482, 36, 36);
    // arg() fills all three %1 with the same line, giving borders on the right, left and top only.
    tools->setStyleSheet(QStringLiteral("border-right:%1;border-left:%1;border-top:%1;").arg(kLine));
    auto *toolsRow = plainLayout<QHBoxLayout>("horizontalLayout_3", tools);
    toolsRow->addWidget(button("pushButton_face", tools, 30, 30, false, QStringLiteral("表情"),
                               imageButton(kChatRoom + "smiling_face_default.png",
                                           kChatRoom + "smiling_face_hover.png",
                                           kChatRoom + "smiling_face_pressed.png",
                                           QStringLiteral("border:none;border-left:") + kLine + QLatin1Char(';'))));
    toolsRow->addSpacerItem(fixed(8));
    toolsRow->addWidget(button("pushButton_cut", tools, 30, 30, false, QStringLiteral("截图"),
                               imageButton(kChatRoom + "screenshot_default.png", kChatRoom + "screenshot_hover.png",
                                           kChatRoom + "screenshot_pressed.png")));
    toolsRow->addSpacerItem(fixed(9));
    toolsRow->addWidget(button("pushButton_img", tools, 30, 30, false, QStringLiteral("发送图片"),
                               imageButton(kChatRoom + "picture_default.png", kChatRoom + "picture_hover.png",
                                           kChatRoom + "picture_pressed.png")));
    toolsRow->addSpacerItem(fixed(8));
    QPushButton *history = button("pushButton_history", tools, 30, 30, false, QStringLiteral("聊天记录"),
                                  imageButton(kChatRoom + "history_record_default.png",
                                              kChatRoom + "history_record_hover.png",
                                              kChatRoom + "history_record_pressed.png"));
    // Checkable, so the button holds a pressed state between clicks.
    history->setCheckable(true);
    toolsRow->addWidget(history);
    // The expanding spacer keeps the four tool buttons packed at the left.
    toolsRow->addSpacerItem(expanding(306));
    sendColumn->addWidget(tools);

    QWidget *input = box("widget_input", send, 482, 70, 70);
    input->setStyleSheet(QStringLiteral("border:none;"));
    auto *inputRow = plainLayout<QHBoxLayout>("horizontalLayout_4", input);
    // The text box (472) and the scroll-bar strip (10) together make up the column's 482-pixel
    // width.
    QWidget *textBox = box("widget_text", input, 472, 70, 70);
    textBox->setStyleSheet(QStringLiteral("border-left:") + kLine + QLatin1Char(';'));
    auto *textRow = plainLayout<QHBoxLayout>("horizontalLayout_6", textBox);
    auto *edit = new MyTextEdit(textBox);
    edit->setObjectName(QStringLiteral("textEdit"));
    edit->setStyleSheet(QStringLiteral("QTextEdit{border-left:") + kLine + QLatin1Char(';') + kFont +
                        QStringLiteral("color:#5f6467;}\n") + thinScrollBar());
    textRow->addWidget(edit);
    inputRow->addWidget(textBox);
    QWidget *solid = box("widget_solid", input, 10, 70);
    solid->setMaximumSize(10, 70);
    solid->setStyleSheet(QStringLiteral("border-right:") + kLine + QLatin1Char(';'));
    auto *solidColumn = plainLayout<QVBoxLayout>("verticalLayout_4", solid);
    // A standalone 10×60 bar inside the 70-pixel strip, paging by 5; nothing here connects it to
    // the input box.
    auto *scroll = new QScrollBar(solid);
    scroll->setObjectName(QStringLiteral("verticalScrollBar"));
    scroll->setFixedSize(10, 60);
    scroll->setOrientation(Qt::Vertical);
    scroll->setPageStep(5);
    scroll->setStyleSheet(wideScrollBar(QStringLiteral("#fdfdfd")));
    solidColumn->addWidget(scroll);
    inputRow->addWidget(solid);
    sendColumn->addWidget(input);

    QWidget *sendRow = box("widget_Button_3", send, 482, 43, 43);
    sendRow->setStyleSheet(
        QStringLiteral("border-bottom:%1;border-right:%1;border-left:%1;border-radius:2px;").arg(kLine));
    auto *sendGrid = plainLayout<QGridLayout>("gridLayout_3", sendRow);
    // The expanding spacer in column 0 pushes the send group to the right; column 2 keeps a
    // 9-pixel gap and row 1 a 10-pixel gap below.
    sendGrid->addItem(expanding(387), 0, 0);
    QWidget *w6 = box("widget_6", sendRow, 80, 30);
    w6->setStyleSheet(QStringLiteral("border:none;"));
    auto *w6Row = plainLayout<QHBoxLayout>("horizontalLayout_7", w6);
    // Only its left corners are rounded, and the menu button beside it rounds only its right ones,
    // so the two read as one green split button.
    QPushButton *sendButton = button(
        "pushButton_send", w6, 64, 30, true, QStringLiteral("发送"),
        QStringLiteral("QPushButton{color:#ffffff;%1background:#53b969;border-top-left-radius:2px;"
                       "border-bottom-left-radius:2px;border-top-right-radius:0px;border-bottom-right-radius:0px;"
                       "border:none;}\nQPushButton:hover{background:#63c979;}\n"
                       "QPushButton:pressed{background:#44ab52;}")
            .arg(kFont));
    sendButton->setText(QStringLiteral("发送"));
    // The arrow cursor is set on the button itself, not inherited.
    sendButton->setCursor(Qt::ArrowCursor);
    w6Row->addWidget(sendButton);
    auto *menu = new QToolButton(w6);
    menu->setObjectName(QStringLiteral("toolButton_menu"));
    menu->setFixedSize(18, 30);
    menu->setContextMenuPolicy(Qt::NoContextMenu);
    // MenuButtonPopup gives the separate menu-button sub-control that the sheet below styles in
    // the same greens as the send button.
    menu->setPopupMode(QToolButton::MenuButtonPopup);
    menu->setStyleSheet(QStringLiteral(
        "QToolButton{border:none;}\n"
        "QToolButton::menu-button{width:18px;height:30px;background:#53b969;border-top-right-radius:2px;"
        "border-bottom-right-radius:2px;border-top-left-radius:0px;border-bottom-left-radius:0px;border:none;}\n"
        "QToolButton::menu-button:hover{background:#63c979;}\n"
        "QToolButton::menu-button:pressed{background:#44ab52;}\n"
        "QToolButton::menu-arrow{image:url(:/OverallControl/white_Triangle_down.png);}\n"
        "QToolButton::menu-arrow:open{image:url(:/OverallControl/white_Triangle_down.png);}"));
    w6Row->addWidget(menu);
    sendGrid->addWidget(w6, 0, 1);
    sendGrid->addItem(fixed(9), 0, 2);
    sendGrid->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 1);
    sendColumn->addWidget(sendRow);
    chatColumn->addWidget(send);

    // Right-hand panel.
    auto *pages = new QStackedWidget(main);
    pages->setObjectName(QStringLiteral("stackedWidget"));
    pages->setMinimumSize(418, 436);
    mainGrid->addWidget(pages, 1, 1);

    // Created without a parent; adding it to the stack reparents it.
    auto *page3 = new QWidget();
    page3->setObjectName(QStringLiteral("page_3"));
    page3->setMinimumSize(418, 436);
    auto *page3Row = plainLayout<QHBoxLayout>("horizontalLayout_11", page3);
    QWidget *members = box("widget_memberList", page3, 418, 436);
    page3Row->addWidget(members);
    auto *membersRow = plainLayout<QHBoxLayout>("horizontalLayout_10", members);
    // The notice and member column (161) and the empty widget_hide (257) add up to the page's 418
    // pixels.
    QWidget *w3 = box("widget_3", members, 161, 436);
    auto *w3Column = plainLayout<QVBoxLayout>("verticalLayout_6", w3);

    // 196 = the title (30) + the notice body (136) + the button row (30).
    QWidget *notice = box("widget_noticFrom", w3, 161, 196);
    notice->setStyleSheet(QStringLiteral("background:#fdfdfd;"));
    auto *noticeColumn = plainLayout<QVBoxLayout>("verticalLayout_7", notice);
    QWidget *title = box("widget_title", notice, 161, 30);
    title->setStyleSheet(QStringLiteral("border-right:") + kLine + QLatin1Char(';'));
    auto *titleRow = plainLayout<QHBoxLayout>("horizontalLayout_12", title);
    titleRow->addSpacerItem(fixed(17));
    QLabel *noticeTitle = label("label_2", title, QStringLiteral("公告"),
                                QStringLiteral("border:none;color:#7a7b7c;font-size:13px;font-family:\"微软雅黑\";"));
    noticeTitle->setMinimumSize(54, 30);
    titleRow->addWidget(noticeTitle);
    titleRow->addSpacerItem(expanding(84));
    noticeColumn->addWidget(title);
    QWidget *noticeBody = box("widget_notic", notice, 161, 136);
    noticeBody->setStyleSheet(QStringLiteral("border-right:") + kLine + QStringLiteral(";color:#7a7b7c;") + kFont);
    auto *noticeText = new QTextEdit(noticeBody);
    noticeText->setObjectName(QStringLiteral("textEdit_2"));
    // Placed by geometry, since noticeBody has no layout: 20 pixels in from the left and 121×126
    // in size.
    noticeText->setGeometry(20, 0, 121, 126);
    noticeText->setStyleSheet(QStringLiteral("border:none;"));
    noticeText->setHtml(QStringLiteral(
        "<html><head><style type=\"text/css\">p, li { white-space: pre-wrap; }</style></head>"
        "<body style=\" font-family:'微软雅黑'; font-size:12px; font-weight:400; font-style:normal;\">"
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
        "text-indent:0px;\">本群须知：保持聊天用语干净！！</p></body></html>"));
    noticeColumn->addWidget(noticeBody);
    QWidget *noticeButtons = box("widget_button", notice, 161, 30);
    noticeButtons->setStyleSheet(QStringLiteral("border-right:") + kLine + QLatin1Char(';'));
    auto *noticeRow = plainLayout<QHBoxLayout>("horizontalLayout_13", noticeButtons);
    noticeRow->addSpacerItem(expanding(56));
    noticeRow->addWidget(button(
        "pushButton_cancelNotic", noticeButtons, 20, 20, true, QStringLiteral("建群"),
        QStringLiteral("QPushButton{image:url(%1);border:none;}\n"
                       "QPushButton:hover{image:url(%2);border:none;border-radius:10px;background:#eb5500;}\n"
                       "QPushButton:pressed{image:url(%2);border:none;border-radius:10px;background:#d45005;}")
            .arg(kGroupRoom + "notice_cancel_default.png", kGroupRoom + "notice_cancel_hoverandpressed.png")));
    noticeRow->addSpacerItem(expanding(4));
    noticeRow->addWidget(button(
        "pushButton_sendNotic", noticeButtons, 20, 20, true, QStringLiteral("建群"),
        QStringLiteral("QPushButton{image:url(%1);border:none;}\n"
                       "QPushButton:hover{image:url(%2);border:none;border-radius:10px;background:#4aaf3d;}\n"
                       "QPushButton:pressed{image:url(%2);border:none;border-radius:10px;background:#419b36;}")
            .arg(kGroupRoom + "notice_ok_default.png", kGroupRoom + "notice_ok_hoverandpressed.png")));
    noticeRow->addSpacerItem(expanding(3));
    noticeRow->addWidget(button("pushButton_editNotic", noticeButtons, 30, 30, false, QStringLiteral("建群"),
                                imageButton(kGroupRoom + "edit_notice_default.png",
                                            kGroupRoom + "edit_notice_hover.png",
                                            kGroupRoom + "edit_notice_pressed.png")));
    noticeRow->addSpacerItem(fixed(16));
    noticeColumn->addWidget(noticeButtons);
    w3Column->addWidget(notice);

    // 240 = the header (30) + the list box (210); together with the notice's 196 the column is 436
    // high.
    QWidget *friends = box("widget_friendlist", w3, 161, 240);
    friends->setStyleSheet(QStringLiteral("background:#fdfdfd;"));
    auto *friendsColumn = plainLayout<QVBoxLayout>("verticalLayout_8", friends);
    QWidget *display = box("widget_diapaly", friends, 161, 30);
    display->setStyleSheet(QStringLiteral("border-right:") + kLine + QLatin1Char(';'));
    QWidget *w7 = box("widget_7", display, 120, 28);
    // Placed by absolute geometry inside the header, which has no layout; the separator line below
    // is placed the same way at y = 1.
    w7->setGeometry(20, 2, 120, 28);
    w7->setStyleSheet(QStringLiteral("border:none;"));
    auto *w7Row = plainLayout<QHBoxLayout>("horizontalLayout_16", w7);
    QLabel *count = label("label_3", w7, QStringLiteral("群成员（5/100）"),
                          QStringLiteral("color:#7a7b7c;") + kFont + QStringLiteral("border:none;"));
    count->setMinimumSize(90, 28);
    w7Row->addWidget(count);
    w7Row->addWidget(button("pushButton_seacch", w7, 20, 20, true, QStringLiteral("建群"),
                            imageButton(kGroupRoom + "search_default.png", kGroupRoom + "search_hover.png",
                                        kGroupRoom + "search_pressed.png")));
    auto *line = new QFrame(display);
    line->setObjectName(QStringLiteral("line"));
    line->setGeometry(18, 1, 118, 1);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setStyleSheet(QStringLiteral("background:#d1d1d2;border:none;"));
    friendsColumn->addWidget(display);
    QWidget *listBox = box("widget_list", friends, 161, 210);
    listBox->setStyleSheet(QStringLiteral("border-right:%1;border-bottom:%1;").arg(kLine));
    auto *listColumn = plainLayout<QVBoxLayout>("verticalLayout_9", listBox);
    QWidget *w4 = box("widget_4", listBox, 161, 30);
    w4->setStyleSheet(QStringLiteral("border-right:") + kLine +
                      QStringLiteral(";border-left:none;border-top:none;border-bottom:none;"));
    auto *w4Row = plainLayout<QHBoxLayout>("horizontalLayout_15", w4);
    w4Row->addSpacerItem(expanding(11));
    QWidget *searchBox = box("widget_search", w4, 120, 22);
    searchBox->setMaximumSize(120, 22);
    // A white rounded field whose spacer (12), edit (80), clear button (20) and end spacer (5) sit
    // in its 120×22.
    searchBox->setStyleSheet(QStringLiteral("background:#ffffff;border:") + kLine +
                             QStringLiteral(";border-radius:10px;"));
    auto *searchRow = plainLayout<QHBoxLayout>("horizontalLayout_14", searchBox);
    searchRow->addSpacerItem(fixed(12));
    auto *search = new QLineEdit(searchBox);
    search->setObjectName(QStringLiteral("lineEdit_search_2"));
    search->setMinimumSize(80, 20);
    search->setStyleSheet(kFont + QStringLiteral("border-radius:0px;border:none;color:#b4b4b3;"));
    searchRow->addWidget(search);
    auto *clear = new QToolButton(searchBox);
    clear->setObjectName(QStringLiteral("toolButton_clear_2"));
    clear->setFixedSize(20, 20);
    clear->setStyleSheet(
        QStringLiteral("QToolButton{image:url(%1);border:none;border-radius:10px;}\n"
                       "QToolButton:hover{image:url(%1);border:none;border-radius:10px;background:rgba(0,0,0,8);}\n"
                       "QToolButton:pressed{image:url(%1);border:none;border-radius:10px;background:rgba(0,0,0,13);}")
            .arg(kClosed));
    searchRow->addWidget(clear);
    searchRow->addSpacerItem(fixed(5, 19));
    w4Row->addWidget(searchBox);
    w4Row->addSpacerItem(expanding(24));
    listColumn->addWidget(w4);
    auto *memberList = new myTreeWidget(listBox);
    memberList->setObjectName(QStringLiteral("listWidget"));
    memberList->setStyleSheet(QStringLiteral("border-right:%1;border-bottom:%1;border-left:none;border-top:none;"
                                             "border-bottom-right-radius:2px;")
                                  .arg(kLine));
    // Nothing is connected to its bottom signal: a group list never asks
    // for public courses.
    listColumn->addWidget(memberList);
    friendsColumn->addWidget(listBox);
    w3Column->addWidget(friends);
    membersRow->addWidget(w3);
    // An empty 257-pixel filler that takes the rest of the member page's width.
    membersRow->addWidget(box("widget_hide", members, 257, 436));
    pages->addWidget(page3);

    auto *page4 = new QWidget();
    page4->setObjectName(QStringLiteral("page_4"));
    auto *page4Grid = plainLayout<QGridLayout>("gridLayout_4", page4);
    // Minimum width 0 and minimum height 418.
    QWidget *historyBox = box("widget_history", page4, 0, 418);
    page4Grid->addWidget(historyBox, 0, 0);
    auto *historyColumn = plainLayout<QVBoxLayout>("verticalLayout", historyBox);
    // The header is fixed at 39 pixels and the pager at 41; the content box between them, with a
    // 0×0 minimum, takes the remaining height.
    QWidget *historyTop = box("widget_top_2", historyBox, 0, 39, 39);
    historyTop->setStyleSheet(QStringLiteral("QWidget{") + kFont + kGradient +
                              QStringLiteral("border-right:%1;border-bottom:%1;}").arg(kLine));
    auto *historyTopRow = plainLayout<QHBoxLayout>("horizontalLayout_8", historyTop);
    historyTopRow->addSpacerItem(fixed(13));
    QLabel *historyTitle = label("label", historyTop, QStringLiteral("聊天记录"),
                                 QStringLiteral("font-size:15px;border:none;"));
    historyTitle->setFixedSize(80, 20);
    historyTopRow->addWidget(historyTitle);
    historyTopRow->addSpacerItem(expanding(271));
    historyTopRow->addWidget(button("pushButton_His_close", historyTop, 30, 30, true, QStringLiteral("关闭聊天记录"),
                                    roundButton(kClosed, 15) + QLatin1Char('\n') + kDisabledRule));
    historyTopRow->addSpacerItem(fixed(9));
    historyColumn->addWidget(historyTop);
    QWidget *historyContent = box("widget_His_content", historyBox, 0, 0);
    auto *historyGrid = plainLayout<QGridLayout>("gridLayout_5", historyContent);
    auto *historyView = new MyTextEdit(historyContent);
    historyView->setObjectName(QStringLiteral("textEdit_His_content"));
    // The horizontal bar is never shown; only the vertical wide bar appears.
    historyView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    historyView->setStyleSheet(QStringLiteral("QTextEdit{border:none;border-right:") + kLine + QLatin1Char(';') +
                               kFont + QStringLiteral("color:#5f6467;}\n") + wideScrollBar());
    historyGrid->addWidget(historyView, 0, 0);
    historyColumn->addWidget(historyContent);
    QWidget *pager = box("widget_His_button", historyBox, 0, 41, 41);
    pager->setStyleSheet(QStringLiteral("QWidget{") + kFont + kGradient +
                         QStringLiteral("border-right:%1;border-top:%1;border-bottom:%1;}").arg(kLine));
    auto *pagerRow = plainLayout<QHBoxLayout>("horizontalLayout_9", pager);
    pagerRow->addSpacerItem(fixed(15));
    // Each pager button is fixed at 26×26, matching the 13-pixel radius of pagerButton, so its
    // hover background is a circle.
    pagerRow->addWidget(button("pushButton_head", pager, 26, 26, true, QStringLiteral("第一页"),
                               pagerButton("left_end_arrow_default.png", "left_end_arrow_white.png")));
    pagerRow->addWidget(button("pushButton_Prepage", pager, 26, 26, true, QStringLiteral("上一页"),
                               pagerButton("left_arrow_default.png", "left_arrow_white.png")));
    pagerRow->addSpacerItem(fixed(8));
    pagerRow->addWidget(button("pushButton_Nexpage", pager, 26, 26, true, QStringLiteral("下一页"),
                               pagerButton("right_arrow_default.png", "right_arrow_white.png")));
    QPushButton *end = button("pushButton_end", pager, 26, 26, true, QStringLiteral("最后页"),
                              pagerButton("right_end_arrow_default.png", "right_end_arrow_white.png"));
    end->setSizeIncrement(26, 26);
    pagerRow->addWidget(end);
    pagerRow->addSpacerItem(expanding(182));
    historyColumn->addWidget(pager);
    pages->addWidget(page4);

    setWindowTitle(QStringLiteral("GroupFrom"));
    // The history page (index 1) is the one shown when the dialog opens.
    pages->setCurrentIndex(1);
}

// Every widget built above has a parent in the dialog's tree, so Qt's parent ownership deletes
// them with it.
GroupFrom::~GroupFrom() = default;
