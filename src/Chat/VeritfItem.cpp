/*
 * Builds and drives one row of the verification list: round avatar, nickname, description, agree
 * and refuse buttons, and a status shown on the disabled refuse button. SetMsg copies a system
 * message into m_msg, decodes its JSON attachment and chooses the text, whether the buttons show
 * and which status to apply. Agree and refuse both go through answer, which sends the reply first
 * and only on success calls setMsgStatus; that marks the row handled, swaps the buttons for the
 * status text and reports the status to the system-message manager. Because SetMsg resets
 * m_request but never m_handled, a row sends at most one successful reply.
 */
#include "Chat/VeritfItem.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDebug>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStringList>

#include <json/json.h>

#include <memory>
#include <sstream>

#include "CustomControls/MsgHint.h"
#include "CustomControls/RecPicToRound.h"
#include "IMtool/module/nim_client_friend.h"
#include "IMtool/module/nim_client_sysmsg.h"
#include "InformationHanding/ServiceConfig.h"
#include "platform/nim/NimFriendDef.h"

using nim_varorudez::QXFriendManager;
using nim_varorudez::QXSysmsgManager;

namespace {

// Message types matched against msg_type besides friend verification; 6 is shown as the sender
// having deleted you.
const int kCustomNotification = 100;
const int kFriendDeleted = 6;

// The attachment as a JSON object; null for anything else (not JSON, an
// array, nesting deeper than the reader allows).
Json::Value attachObject(const std::string &text)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // The nesting limit makes input nested deeper than 64 fail to parse.
    builder["stackLimit"] = 64;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    // A failed parse may arrive as a false return or, for input beyond the limits, as an
    // exception; both give null, as does a valid value that is not an object.
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject())
            return Json::Value();
    } catch (const std::exception &) {
        return Json::Value();
    }
    return root;
}

// "vt" when it is an integer, else 0 (absent).
int verifyType(const Json::Value &attach)
{
    if (!attach.isObject())
        return 0;
    const Json::Value &vt = attach["vt"];
    // A value that is not an int, such as the string "2" or 2.0, reads as 0, which SetMsg matches
    // to no text or status.
    return vt.isInt() ? vt.asInt() : 0;
}

QString textOf(const Json::Value &attach, const char *key)
{
    if (!attach.isObject())
        return QString();
    const Json::Value &v = attach[key];
    return v.isString() ? QString::fromStdString(v.asString()) : QString();
}

bool isFriendVerification(int type)
{
    return (type >= 0 && type <= 3) || type == 5;
}

QString statusText(int status)
{
    // Status 0, 3 and any other unlisted value give empty text, which setMsgStatus takes as
    // nothing to show.
    switch (status) {
    case 1:
        return QStringLiteral("已同意");
    case 2:
        return QStringLiteral("已拒绝");
    case 4:
        return QStringLiteral("已删除");
    case 5:
        return QStringLiteral("已失效");
    default:
        return QString();
    }
}

const char kAgreeStyle[] =
    "QPushButton{font-family:\"微软雅黑\";font-size:12px;color:#ffffff;background:#b4b4c0;border-radius:2px;}"
    "QPushButton:hover{background:#53b969;}QPushButton:pressed{background:#44ab52;}";
const char kRefuseStyle[] =
    "QPushButton{font-family:\"微软雅黑\";font-size:12px;color:#ffffff;background:#b4b4c0;border-radius:2px;}"
    "QPushButton:hover{background:#f18f5f;}QPushButton:pressed{background:#e67d49;}";

} // namespace

VeritfItem::VeritfItem(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("VeritfItem"));
    setWindowTitle(QStringLiteral("VeritfItem"));
    resize(526, kRowHeight);
    setMinimumSize(526, kRowHeight);

    auto *outer = new QGridLayout(this);
    outer->setObjectName(QStringLiteral("gridLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *item = new QWidget(this);
    item->setObjectName(QStringLiteral("widget_item"));
    item->setFixedSize(526, kRowHeight);
    outer->addWidget(item, 0, 0);

    auto *body = new QWidget(item);
    body->setObjectName(QStringLiteral("widget_4"));
    body->setGeometry(0, 0, 526, kRowHeight);
    body->setMinimumSize(526, kRowHeight);
    auto *grid = new QGridLayout(body);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 3);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    m_icon = new RecPicToRound(body);
    m_icon->setObjectName(QStringLiteral("label_icon"));
    m_icon->setFixedSize(60, 60);
    m_icon->setStyleSheet(
        QStringLiteral("border-radius:50px;border-image:url(:/MsgVerify/Resources/MsgVerify/touxiang_big.png);"));
    grid->addWidget(m_icon, 1, 1, 2, 1);
    grid->addItem(new QSpacerItem(15, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 2);
    m_nick = new QLabel(QStringLiteral("昵称"), body);
    m_nick->setObjectName(QStringLiteral("label_nick"));
    m_nick->setMinimumWidth(169);
    m_nick->setMaximumSize(165, 20);
    m_nick->setStyleSheet(QStringLiteral("font-family:\"微软雅黑\";font-size:18px;color:#383d3b;"));
    grid->addWidget(m_nick, 1, 3);
    auto *buttons = new QWidget(body);
    buttons->setObjectName(QStringLiteral("widget_5"));
    buttons->setMinimumSize(263, 30);
    buttons->setMaximumSize(263, 50);
    m_agree = new QPushButton(QStringLiteral("同意并添加"), buttons);
    m_agree->setObjectName(QStringLiteral("pushButton_agree_2"));
    m_agree->setGeometry(60, 0, 85, 28);
    m_agree->setMinimumSize(85, 28);
    m_agree->setStyleSheet(QLatin1String(kAgreeStyle));
    m_refuse = new QPushButton(QStringLiteral("拒绝"), buttons);
    m_refuse->setObjectName(QStringLiteral("pushButton_refuse_2"));
    m_refuse->setGeometry(170, 0, 50, 28);
    m_refuse->setMinimumSize(50, 28);
    m_refuse->setStyleSheet(QLatin1String(kRefuseStyle));
    grid->addWidget(buttons, 1, 4);
    m_text = new QLabel(QStringLiteral("请求加您为好友"), body);
    m_text->setObjectName(QStringLiteral("label_nick_5"));
    m_text->setMinimumWidth(169);
    m_text->setStyleSheet(QStringLiteral("font-family:\"微软雅黑\";font-size:15px;color:#a0a1a0;"));
    grid->addWidget(m_text, 2, 3, 1, 2);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 3);

    // Placed by absolute geometry at the item's right edge rather than through the grid.
    auto *tick = new QCheckBox(item);
    tick->setObjectName(QStringLiteral("checkBox"));
    tick->setGeometry(506, 29, 20, 16);
    tick->setStyleSheet(QStringLiteral(
        "QCheckBox::indicator{width:14px;height:12px;}"
        "QCheckBox::indicator:unchecked{image:url(:/ClassHall/Resources/ClassHall/Collection_Y_defalut.png);}"
        "QCheckBox::indicator:checked{image:url(:/BulidGroup/Resources/BuildGroup/red_dot.png);}"));

    // Senders' texts are shown as they are, never as markup.
    m_nick->setTextFormat(Qt::PlainText);
    m_text->setTextFormat(Qt::PlainText);

    connect(m_agree, &QPushButton::clicked, this, &VeritfItem::slot_aggreeAdd);
    connect(m_refuse, &QPushButton::clicked, this, &VeritfItem::slot_refuse);
}

VeritfItem::~VeritfItem() = default;

QString VeritfItem::timeText(int64_t msgTime)
{
    // Milliseconds become seconds and only their low 32 bits are formatted in local time:
    // 4,294,967,296 seconds would wrap to 0 and show the epoch.
    const int64_t seconds = msgTime / 1000;
    const quint32 low = quint32(quint64(seconds) & 0xffffffffu);
    return QDateTime::fromSecsSinceEpoch(qint64(low)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void VeritfItem::SetMsg(const nim::SysMessage &msg, bool announce)
{
    // The account shows as the nickname until setNickName or setNickText replaces it.
    m_nick->setText(QString::fromStdString(msg.from_account));
    m_msg = msg;
    // Cleared on each call so a reused row never keeps the buttons of its previous message.
    m_request = false;

    const int type = msg.msg_type;
    bool applyStatus = false;
    int status = 0;
    if (isFriendVerification(type)) {
        const int vt = verifyType(attachObject(msg.attach));
        static const char *const kFormats[] = {"%1 主动添加你为好友", "%1 请求添加你为好友", "%1 同意添加你为好友",
                                               "%1 拒绝添加你为好友"};
        // vt 1 to 4 index the four formats 0 to 3, each filled with the message time; any other vt
        // leaves the text as it was.
        if (vt >= 1 && vt <= 4)
            m_text->setText(QString::fromUtf8(kFormats[vt - 1]).arg(timeText(msg.msg_time)));
        // Only a request can be answered: anything else would add its sender.
        m_request = vt == nim::kNIMVerifyTypeAsk;
        // vt 1 and 3 show agreed (status 1), vt 4 refused (status 2); other values apply no
        // status.
        if (vt == 1 || vt == 3) {
            applyStatus = true;
            status = 1;
        } else if (vt == 4) {
            applyStatus = true;
            status = 2;
        }
    } else if (type == kFriendDeleted) {
        m_text->setText(QStringLiteral("已将你删除"));
        applyStatus = true;
        status = 4;
    } else if (type == kCustomNotification) {
        const Json::Value attach = attachObject(msg.attach);
        const QString text = textOf(attach, "Text");
        const QString image = textOf(attach, "Img");
        const QString url = textOf(attach, "URL");
        m_text->setText(text);
        const QString from = QString::fromStdString(msg.from_account);
        // The popup looks official and carries a link: only the service's own
        // accounts may raise it, and only for a message that just came.
        if (announce && !from.isEmpty() && ServiceConfig::load().serviceAccounts.contains(from)) {
            // The hint sits at the primary screen's bottom-right, 25 pixels up: on a 1920 by 1080
            // screen its 391 by 210 box lands at (1529, 845).
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            qWarning().noquote() << QStringLiteral("系统点对点透传");
            // Without a parent it is a top-level window that this row neither owns nor deletes.
            auto *hint = new MsgHint(nullptr);
            hint->resize(391, 210);
            hint->setDetailUrl(url);
            hint->setHeadImage(image);
            hint->setMessage(text);
            hint->move(screen.width() - hint->width(), screen.height() - hint->height() - 25);
            hint->show();
        }
    }
    m_agree->setVisible(m_request);
    m_refuse->setVisible(m_request);
    // Applied after the visibility step, so the status text and disabled refuse button win over
    // what that step set.
    if (applyStatus)
        setMsgStatus(status);
}

void VeritfItem::setMsgStatus(int status)
{
    const QString text = statusText(status);
    if (!text.isEmpty()) {
        m_handled = true;
        m_agree->hide();
        m_refuse->setText(text);
        m_refuse->setEnabled(false);
        m_refuse->show();
    }
    // Reported to the manager even when the status has no text and the row shows nothing new.
    QXSysmsgManager::SetStatusAsync(m_msg.msg_id, status);
}

void VeritfItem::slot_aggreeAdd()
{
    answer(true);
}

void VeritfItem::slot_refuse()
{
    answer(false);
}

void VeritfItem::answer(bool agree)
{
    if (!m_request || m_handled)
        return;
    const nim::NIMVerifyType type = agree ? nim::kNIMVerifyTypeAgree : nim::kNIMVerifyTypeReject;
    // An empty string goes as the reply's extra text. When sending fails, the row stays unanswered
    // and both buttons stay usable, so the user can try again.
    if (!QXFriendManager::FriendRequest(m_msg.from_account, type, std::string())) {
        qWarning().noquote() << QStringLiteral("好友验证回复未发出 accid = %1 verify_type=%2")
                                    .arg(QString::fromStdString(m_msg.from_account))
                                    .arg(int(type));
        return;
    }
    setMsgStatus(agree ? 1 : 2);
}

void VeritfItem::setNickText(const QString &text)
{
    m_nick->setText(text);
}

// Unlike setNickText, also keeps the text in m_nickName.
void VeritfItem::setNickName(const QString &text)
{
    m_nick->setText(text);
    m_nickName = text;
}
