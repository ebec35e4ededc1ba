#include "Form/MainForm.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MainForm::MainForm(QWidget *parent)
    : QWidget(parent)
    , m_nickname(new QLabel(this))
    , m_switch(new QPushButton(QStringLiteral("切换账号"), this))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("ZUre"));
    setWindowIcon(QIcon(QStringLiteral(":/Login/Resources/Login/Login_logo.png")));
    setMinimumSize(313, 714);
    m_nickname->setObjectName(QStringLiteral("label_nickname"));
    // A nickname is the user's own text: never rich text.
    m_nickname->setTextFormat(Qt::PlainText);
    m_nickname->setAlignment(Qt::AlignCenter);
    m_switch->setObjectName(QStringLiteral("pushButton_switchAccount"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_nickname);
    layout->addStretch(1);
    layout->addWidget(m_switch);
    connect(m_switch, &QPushButton::clicked, this, &MainForm::signal_switchAccount);
}

MainForm::~MainForm() = default;

void MainForm::setNickname(const QString &nickname)
{
    m_nickname->setText(nickname);
}

QString MainForm::nickname() const
{
    return m_nickname->text();
}
