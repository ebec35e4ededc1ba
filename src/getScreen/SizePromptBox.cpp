/*
 * A thin wrapper over the designer form. The size label is always shown, while the limit label is
 * shown or hidden, and each switch resizes the box to the fixed size that matches its content.
 */
#include "getScreen/SizePromptBox.h"

#include "ui_SizePromptBox.h"

SizePromptBox::SizePromptBox(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SizePromptBox)
{
    ui->setupUi(this);
    // Peer-free texts, but never markup either.
    ui->SizeLabel->setTextFormat(Qt::PlainText);
    ui->PromptLabel->setTextFormat(Qt::PlainText);
}

SizePromptBox::~SizePromptBox() = default;

void SizePromptBox::setSizeText(const QString &text)
{
    ui->SizeLabel->setText(text);
}

void SizePromptBox::showLimitText(const QString &text)
{
    ui->PromptLabel->setText(text);
    ui->PromptLabel->show();
    // The box grows to fit the limit line; hideLimitText shrinks it back to the size-only box.
    resize(170, 46);
}

void SizePromptBox::hideLimitText()
{
    ui->PromptLabel->hide();
    resize(70, 26);
}

QString SizePromptBox::sizeText() const
{
    return ui->SizeLabel->text();
}

QString SizePromptBox::limitText() const
{
    return ui->PromptLabel->text();
}

bool SizePromptBox::limitShown() const
{
    return !ui->PromptLabel->isHidden();
}
