// The chat window's frame: the form, construction, the layouts (narrow,
// with the history panel, maximised), closing, the profile window, the
// remark and the input box's stand-in scroll bar.
#include "Form/ChatForm.h"
#include "ui_ChatForm.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScreen>
#include <QScrollBar>

#include "Chat/FullScreenPixmap.h"
#include "Common/CrossThread.h"
#include "Form/FaceForm.h"
#include "UiShared/FormSession.h"
#include "Form/PersonalDataForm.h"
#include "UiShared/TextCut.h"
#include "IMtool/callback/login_callback.h"
#include "IMtool/callback/msglog_callback.h"
#include "IMtool/callback/talk_callback.h"
#include "IMtool/module/nim_client_msglog.h"
#include "platform/nim/NimTalkDef.h"

namespace {

// Character limits for the name label and the signature label. kUnlimited is Qt's largest widget
// size, used to lift limits that an earlier fixed size set.
const int kNameChars = 30;
const int kSignatureChars = 48;
const int kUnlimited = QWIDGETSIZE_MAX;

// Shows text on label, cut to maxChars characters and "..." with the whole
// text as tooltip when longer; a text that fits leaves the tooltip as it is.
void setCut(QLabel *label, const QString &text, int maxChars)
{
    bool cut = false;
    label->setText(TextCut::shorten(text, maxChars, maxChars, QStringLiteral("..."), &cut));
    if (cut)
        label->setToolTip(text);
}

} // namespace

ChatForm::ChatForm(const ClientProtocol::Friendinfo &info, QWidget *parent)
    : BaseDialog(parent)
    , ui(new Ui::ChatForm)
    , m_friendInfo(info)
{
    ui->setupUi(this);
    ui->pushButton_img->hide();
    ui->pushButton_addgroup->hide();
    ui->pushButton_report->hide();
    ui->pushButton_end->hide();
    ui->pushButton_head->hide();
    ui->pushButton_Prepage->hide();
    ui->pushButton_Nexpage->hide();

    // The nickname is shown first and a remark replaces it when there is one. A cut nickname's
    // tooltip stays under a remark that fits, because setCut leaves the tooltip alone then.
    setCut(ui->label_nick, info.nickname, kNameChars);
    if (!info.remark.isEmpty())
        setCut(ui->label_nick, info.remark, kNameChars);
    setCut(ui->label_signal, info.signature, kSignatureChars);
    // The title is the label's shown text, so it is cut as well when the name was too long.
    setWindowTitle(ui->label_nick->text());

    // The overlay has no parent; the destructor deletes it.
    m_fullScreenPixmap = new FullScreenPixmap;
    connect(this, &ChatForm::signal_setPixmap, m_fullScreenPixmap,
            qOverload<QPixmap>(&FullScreenPixmap::loadBackgroundPixmap));
    connect(m_fullScreenPixmap, &FullScreenPixmap::signal_saveImagePath, this, &ChatForm::slot_appendImagePath);

    connect(ui->pushButton_cut, &QPushButton::clicked, this, &ChatForm::slot_cut);
    connect(ui->pushButton_face, &QPushButton::clicked, this, &ChatForm::slot_face);
    connect(ui->pushButton_send, &QPushButton::clicked, this, &ChatForm::slot_send);
    connect(ui->pushButton_close, &QPushButton::clicked, this, &ChatForm::slot_close);
    connect(ui->pushButton_history, &QPushButton::clicked, this, &ChatForm::slot_history);
    connect(ui->pushButton_min, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(ui->pushButton_max, &QPushButton::clicked, this, &ChatForm::slot_showMaximized);
    connect(ui->label_icon, &RecPicToRound::signal_clicked, this, &ChatForm::slot_showPersonDate);
    connect(ui->verticalScrollBar, &QScrollBar::valueChanged, this, &ChatForm::slot_setVerValue);
    connect(ui->textEdit->verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatForm::slot_setValue);
    connect(ui->textEdit->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ChatForm::slot_setRang);
    connect(ui->pushButton_His_close, &QPushButton::clicked, this, &ChatForm::slot_closeHistory);

    // This also centres and shows the window, so the constructor shows the form itself.
    setHistoryLayout(false);

    ui->textEdit->installEventFilter(this);
    ui->textEdit_show->setReadOnly(true);
    // The box's own bar keeps its range and value; verticalScrollBar shows them.
    ui->textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->verticalScrollBar->installEventFilter(this);

    ui->label_icon->setHeadImage(info.icon, info.accid);
    ui->toolButton_menu->hide();

    m_network = new QNetworkAccessManager(this);
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);

    using nim_varorudez::LoginCallback;
    using nim_varorudez::MsgLogCallback;
    using nim_varorudez::TalkCallback;
    // These three connections reach the window from the IM threads; slot_imLogin uses the login
    // one to repeat a read that was refused or lost.
    CrossThread::connect(MsgLogCallback::GetInstance(), &MsgLogCallback::signal_GetMsgLogByP2PCallBack, this,
                         &ChatForm::slot_GetMsgLogByP2PCallBack);
    CrossThread::connect(TalkCallback::GetInstance(), &TalkCallback::signal_SendMsgAckCallBack, this,
                         &ChatForm::slot_sendAck);
    CrossThread::connect(LoginCallback::GetInstance(), &LoginCallback::signal_LoginCallback, this,
                         &ChatForm::slot_imLogin);
    // The read starts at construction, and m_reading keeps whether the IM layer accepted it. When
    // it is false, showReceived does not hold incoming messages back.
    readConversation();
}

void ChatForm::readConversation()
{
    // The 20 newest messages of the local store.
    m_reading = nim_varorudez::QXMsgLogManager::QueryMsgAsync(m_friendInfo.accid.toUtf8().toStdString(),
                                                              nim::kNIMSessionTypeP2P, 20, 0);
}

// The IM link is back (a login or re-login answered 200): a conversation
// not read yet is asked for again.
void ChatForm::slot_imLogin(int code)
{
    // A read already on its way is asked for again too; the callback skips any message whose id it
    // has shown already.
    if (code == nim::kNIMResSuccess && !m_conversationShown)
        readConversation();
}

ChatForm::~ChatForm()
{
    // Replies still running end here unseen: none reaches a slot of a
    // window being taken apart.
    for (auto it = m_downloads.cbegin(); it != m_downloads.cend(); ++it) {
        // The reply is disconnected before abort, because abort can emit finished, which would
        // otherwise run replyFinished during destruction. Replies are deleted at once rather than
        // later, since no slot of this window may see them again.
        QNetworkReply *reply = it.key();
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        delete reply;
    }
    m_downloads.clear();
    delete m_fullScreenPixmap;
    // The face popup is deleted at once, while the profile window is hidden and deleted later.
    // Deleting a null face pointer does nothing.
    delete m_faceForm.data();
    if (m_personalDataForm) {
        m_personalDataForm->hide();
        m_personalDataForm->deleteLater();
    }
    delete ui;
}

FaceForm *ChatForm::faceWindow() const
{
    return m_faceForm.data();
}

PersonalDataForm *ChatForm::profileWindow() const
{
    return m_personalDataForm.data();
}

void ChatForm::centre()
{
    // Without a screen the rectangle is empty and the window goes left of and above the origin: a
    // width of 482 gives x = -241. On a 1920-wide desktop at 0 it gives x = (1920 - 482) / 2 =
    // 719.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect();
    move(desktop.x() + (desktop.width() - width()) / 2, desktop.y() + (desktop.height() - height()) / 2);
}

// Narrow means a fixed 482×500 window. With history the window is a fixed 918×500 and the top and
// chat parts may grow. Maximized lifts the maximum limits so showMaximized can fill the screen.
void ChatForm::applyLayout(bool history, bool maximized)
{
    ui->widget_history->setVisible(history);
    if (!maximized) {
        if (history) {
            ui->widget_top->setMinimumSize(918, 63);
            ui->widget_top->setMaximumSize(kUnlimited, kUnlimited);
            ui->widget_chat->setMinimumSize(482, 436);
            ui->widget_chat->setMaximumSize(kUnlimited, kUnlimited);
            setFixedSize(918, 500);
        } else {
            ui->widget_top->setFixedSize(482, 63);
            ui->widget_chat->setFixedSize(482, 436);
            setFixedSize(482, 500);
        }
    } else {
        ui->widget_top->setMinimumSize(0, 0);
        ui->widget_top->setMaximumSize(kUnlimited, kUnlimited);
        ui->widget_chat->setMaximumSize(kUnlimited, kUnlimited);
        setMaximumSize(kUnlimited, kUnlimited);
    }
}

void ChatForm::setHistoryLayout(bool history)
{
    // The requested layout is stored so slot_ReshowMaximized can apply it again. Each call in
    // normal mode re-centres the window.
    m_historyLayout = history;
    applyLayout(history, m_maximized);
    if (m_maximized) {
        showMaximized();
    } else {
        centre();
        showNormal();
    }
}

// Like setHistoryLayout but without re-centring, so a window the user moved stays where it is.
void ChatForm::slot_ReshowMaximized()
{
    applyLayout(m_historyLayout, m_maximized);
    if (m_maximized)
        showMaximized();
    else
        showNormal();
}

void ChatForm::slot_close()
{
    // The window does not close itself; the main window deletes it on this signal.
    emit signal_close(m_friendInfo.accid);
}

void ChatForm::slot_showMaximized(bool checked)
{
    // checked is the max button's toggle state; the layout is applied again with the history panel
    // as it is now.
    m_maximized = checked;
    setHistoryLayout(m_historyOpen);
}

void ChatForm::slot_showPersonDate()
{
    // Only one profile window lives at a time; the QPointer turns null once the old one is
    // deleted.
    if (m_personalDataForm) {
        m_personalDataForm->hide();
        m_personalDataForm->deleteLater();
    }
    // A top-level window without parent: the next open or this window's destructor removes it.
    auto *form = new PersonalDataForm(m_friendInfo.accid, nullptr);
    m_personalDataForm = form;
    connect(form, &PersonalDataForm::signal_changeRemark, this, &ChatForm::slot_changeRemark);
    // Modal without a nested event loop: history answers reach this window
    // through blocking deliveries meanwhile, and it may be deleted.
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
}

void ChatForm::slot_changeRemark(QString remark)
{
    m_friendInfo.remark = remark;
    // The new remark is set whole, without the cut the constructor applies.
    ui->label_nick->setText(remark);
    emit signal_changeItemRemark(m_friendInfo, remark);
}

void ChatForm::slot_setValue(int value)
{
    ui->verticalScrollBar->setValue(value);
}

void ChatForm::slot_setRang(int min, int max)
{
    ui->verticalScrollBar->setRange(min, max);
}

void ChatForm::slot_setVerValue(int value)
{
    ui->textEdit->verticalScrollBar()->setValue(value);
}
