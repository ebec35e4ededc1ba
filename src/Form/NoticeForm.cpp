/*
 * Shows the class notice in a bar that is one line high normally and taller under the mouse. Only
 * users the class session knows as assistant or teacher get the edit button, and the role is
 * checked again on every hover. The first text comes from the session at construction, and
 * setNotice replaces it later. Edit opens a parentless editor held by a QPointer, and the editor's
 * notice signal is forwarded as the bar's own.
 */
#include "Form/NoticeForm.h"

#include "ui_NoticeForm.h"

#include "CommunicationWithServer/ClassSever.h"
#include "CommunicationWithServer/UserSelf.h"
#include "Form/EditNocticeFrom.h"
#include "protocolbuf/class_service.pb.h"

namespace {
// Bar heights in pixels: kCollapsed while the mouse is outside, kExpanded while it is over the
// bar. setBarHeight applies the height to both the text box and the bar.
const int kCollapsed = 32;
const int kExpanded = 90;
} // namespace

NoticeForm::NoticeForm(QWidget *parent)
    : QWidget(parent),
      ui(new Ui::NoticeForm)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    const auto session = ClassSever::instance();
    // A missing session leaves the notice empty instead of dereferencing null.
    ui->textEdit->setPlainText(session ? session->notice() : QString());
    ui->toolButton_edit->hide();
    setBarHeight(kCollapsed);
    connect(ui->toolButton_close, &QToolButton::clicked, this, &NoticeForm::close);
    connect(ui->toolButton_edit, &QToolButton::clicked, this, &NoticeForm::slot_edit);
}

NoticeForm::~NoticeForm()
{
    // The QPointer turns null once the editor is destroyed elsewhere, so only a live editor is
    // closed and scheduled for deletion here.
    if (noticeEditor) {
        noticeEditor->close();
        noticeEditor->deleteLater();
    }
    delete ui;
}

void NoticeForm::setNotice(const QString &text)
{
    ui->textEdit->clear();
    ui->textEdit->insertPlainText(text);
}

QString NoticeForm::noticeText() const
{
    return ui->textEdit->toPlainText();
}

EditNocticeFrom *NoticeForm::editor() const
{
    return noticeEditor.data();
}

bool NoticeForm::isEditButtonShown() const
{
    return !ui->toolButton_edit->isHidden();
}

void NoticeForm::slot_edit()
{
    if (noticeEditor) {
        noticeEditor->close();
        noticeEditor->deleteLater();
        noticeEditor = nullptr;
    }
    noticeEditor = new EditNocticeFrom;
    connect(noticeEditor.data(), &EditNocticeFrom::signal_noticeMsg, this, &NoticeForm::signal_noticeMsg);
    noticeEditor->show();
}

void NoticeForm::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
    setBarHeight(kExpanded);
    if (mayEditNotice())
        ui->toolButton_edit->show();
    update();
}

void NoticeForm::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setBarHeight(kCollapsed);
    ui->toolButton_edit->hide();
    update();
}

void NoticeForm::setBarHeight(int height)
{
    ui->textEdit->setFixedHeight(height);
    setFixedHeight(height);
}

// The signed-in user's role in the class session; anyone not known there as
// assistant or teacher may not edit.
bool NoticeForm::mayEditNotice()
{
    const auto session = ClassSever::instance();
    const auto self = UserSelf::instance();
    if (!session || !self)
        return false;
    const int role = session->userRole(self->id());
    return role == protocol::ROLE_ASSISTANT || role == protocol::ROLE_TEACHER;
}
