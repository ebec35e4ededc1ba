#include "Form/FindForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Common/CrossThread.h"
#include "Form/FormSession.h"
#include "IMtool/callback/friend_callback.h"
#include "IMtool/callback/user_callback.h"
#include "IMtool/module/nim_client_friend.h"
#include "IMtool/module/nim_client_user.h"
#include "platform/nim/NimFriendDef.h"
#include "platform/nim/NimUserDef.h"

using nim_varorudez::FriendCallback;
using nim_varorudez::QXFriendManager;
using nim_varorudez::QXUserManager;
using nim_varorudez::UserCallback;

namespace {
int &lookupTimeoutMs()
{
    static int ms = 5000;
    return ms;
}
} // namespace

void FindForm::setLookupTimeout(int ms)
{
    lookupTimeoutMs() = ms;
}

FindForm::FindForm(QWidget *parent)
    : QWidget(parent)
    , m_account(new QLineEdit(this))
    , m_find(new QPushButton(QStringLiteral("查找"), this))
    , m_result(new QLabel(this))
    , m_add(new QPushButton(QStringLiteral("加为好友"), this))
    , m_timeout(new QTimer(this))
{
    setObjectName(QStringLiteral("FindForm"));
    setWindowTitle(QStringLiteral("查找好友"));
    m_account->setObjectName(QStringLiteral("lineEdit_account"));
    m_account->setPlaceholderText(QStringLiteral("输入对方账号"));
    m_account->setMaxLength(64);
    m_find->setObjectName(QStringLiteral("pushButton_find"));
    m_result->setObjectName(QStringLiteral("label_result"));
    m_result->setTextFormat(Qt::PlainText);
    m_result->setWordWrap(true);
    m_add->setObjectName(QStringLiteral("pushButton_add"));
    m_add->setEnabled(false);

    auto *line = new QHBoxLayout;
    line->addWidget(m_account, 1);
    line->addWidget(m_find);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(line);
    layout->addWidget(m_result, 1);
    layout->addWidget(m_add, 0, Qt::AlignRight);
    resize(320, 160);

    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, &FindForm::lookupTimedOut);
    connect(m_find, &QPushButton::clicked, this, &FindForm::slot_find);
    connect(m_account, &QLineEdit::returnPressed, this, &FindForm::slot_find);
    connect(m_add, &QPushButton::clicked, this, &FindForm::slot_addFriend);
    CrossThread::connect(UserCallback::GetInstance(), &UserCallback::signal_GetUserNameCardOnceCallBack,
                         this, &FindForm::slot_nameCards);
    CrossThread::connect(FriendCallback::GetInstance(), &FriendCallback::signal_FriendRequestCallBack,
                         this, &FindForm::slot_requestAnswer);
}

FindForm::~FindForm() = default;

QString FindForm::resultText() const
{
    return m_result->text();
}

bool FindForm::canAddFriend() const
{
    return m_add->isEnabled();
}

void FindForm::slot_find()
{
    const QString account = m_account->text().trimmed();
    m_found.clear();
    m_add->setEnabled(false);
    m_timeout->stop();
    if (account.isEmpty()) {
        m_asked.clear();
        m_result->setText(QStringLiteral("请输入账号"));
        return;
    }
    m_asked = account.toUtf8().toStdString();
    if (!QXUserManager::GetUserNameCardOnline(m_asked)) {
        m_asked.clear();
        m_result->setText(QStringLiteral("查找失败，请稍后再试"));
        return;
    }
    m_result->setText(QStringLiteral("正在查找…"));
    m_timeout->start(lookupTimeoutMs());
}

void FindForm::lookupTimedOut()
{
    if (m_asked.empty() || !m_found.empty())
        return;
    m_asked.clear();
    m_result->setText(QStringLiteral("没有找到该账号"));
}

void FindForm::slot_nameCards(const std::list<nim::UserNameCard> &cards)
{
    if (m_asked.empty())
        return;
    for (const nim::UserNameCard &card : cards) {
        if (card.accid() != m_asked)
            continue;
        m_timeout->stop();
        m_found = m_asked;
        const QString name = QString::fromStdString(card.name());
        const QString account = QString::fromStdString(card.accid());
        if (QString::fromStdString(m_found) == formSession()->idText()) {
            m_result->setText(QStringLiteral("%1（%2）是您自己的账号").arg(name, account));
            m_add->setEnabled(false);
        } else if (QXFriendManager::FindFriendProfile(m_found)) {
            m_result->setText(QStringLiteral("%1（%2）已是您的好友").arg(name, account));
            m_add->setEnabled(false);
        } else {
            m_result->setText(QStringLiteral("%1（%2）").arg(name, account));
            m_add->setEnabled(true);
        }
        return;
    }
}

void FindForm::slot_addFriend()
{
    if (m_found.empty())
        return;
    m_add->setEnabled(false);
    if (!QXFriendManager::FriendRequest(m_found, nim::kNIMVerifyTypeAsk, std::string())) {
        m_result->setText(QStringLiteral("好友申请发送失败"));
        m_add->setEnabled(true);
        return;
    }
    m_requestSent = true;
    m_result->setText(QStringLiteral("正在发送好友申请…"));
}

void FindForm::slot_requestAnswer(nim::NIMResCode code)
{
    // Answers of requests this window did not send are not its business.
    if (!m_requestSent)
        return;
    m_requestSent = false;
    if (code == nim::kNIMResSuccess) {
        m_result->setText(QStringLiteral("好友申请已发送，等待对方验证"));
    } else {
        m_result->setText(QStringLiteral("好友申请发送失败（%1）").arg(code));
        m_add->setEnabled(true);
    }
}
