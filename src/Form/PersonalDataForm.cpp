#include "Form/PersonalDataForm.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Common/CrossThread.h"
#include "IMtool/callback/user_callback.h"
#include "IMtool/module/nim_client_user.h"
#include "platform/nim/NimUserDef.h"

using nim_varorudez::QXUserManager;
using nim_varorudez::UserCallback;

PersonalDataForm::PersonalDataForm(const QString &accid, QWidget *parent)
    : QDialog(parent)
    , m_accid(accid)
    , m_text(new QLabel(this))
{
    setObjectName(QStringLiteral("PersonalDataForm"));
    setWindowTitle(QStringLiteral("个人资料"));
    // Names and signatures are other people's words: never markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("pushButton_close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
    resize(300, 260);

    const std::string account = accid.toUtf8().toStdString();
    if (const std::optional<nim::UserNameCard> cached = QXUserManager::FindUserNameCard(account))
        m_text->setText(cardText(*cached));
    else
        m_text->setText(QStringLiteral("账号：%1\n正在获取资料…").arg(accid));
    CrossThread::connect(UserCallback::GetInstance(), &UserCallback::signal_GetUserNameCardOnceCallBack,
                         this, &PersonalDataForm::slot_nameCards);
    QXUserManager::GetUserNameCardOnline(account);
}

PersonalDataForm::~PersonalDataForm() = default;

QString PersonalDataForm::shownText() const
{
    return m_text->text();
}

QString PersonalDataForm::cardText(const nim::UserNameCard &card)
{
    auto q = [](const std::string &s) { return QString::fromStdString(s); };
    QString gender = QStringLiteral("未填写");
    if (card.gender() == 1)
        gender = QStringLiteral("男");
    else if (card.gender() == 2)
        gender = QStringLiteral("女");
    return QStringLiteral("账号：%1\n昵称：%2\n签名：%3\n性别：%4\n生日：%5\n手机：%6\n邮箱：%7")
        .arg(q(card.accid()), q(card.name()), q(card.sign()), gender, q(card.birth()), q(card.mobile()),
             q(card.email()));
}

void PersonalDataForm::slot_nameCards(const std::list<nim::UserNameCard> &cards)
{
    const std::string account = m_accid.toUtf8().toStdString();
    for (const nim::UserNameCard &card : cards) {
        if (card.accid() == account)
            m_text->setText(cardText(card));
    }
}
