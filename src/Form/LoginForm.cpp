#include "Form/LoginForm.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

LoginForm::LoginForm(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("qxclient"));
    auto *layout = new QVBoxLayout(this);
    auto *name = new QLabel(QStringLiteral("qxclient"), this);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    layout->addWidget(close);
    connect(close, &QPushButton::clicked, qApp, &QCoreApplication::quit);
    resize(320, 200);
}

LoginForm::~LoginForm() = default;

void LoginForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    QCoreApplication::quit();
}
