/*
 * Chooses and builds the member popup. memberMenuFor picks a form from the viewer's role, the
 * member's type and whether the row is the viewer's own, and configure shapes the popup to that
 * form. All three buttons share one QButtonGroup whose ids are the ButtonId values, so any press
 * leaves as signal_buttonClicked with that id.
 */
#include "ClassroomDialog/PersonnelOperatForm.h"

#include "ui_PersonnelOperatForm.h"

#include <QButtonGroup>

MemberMenu memberMenuFor(ClassRole viewer, int memberType, bool isSelf)
{
    if (isSelf)
        return MemberMenu::None;
    // Example: a teacher gets Full on a plain member but only add-friend on a type-2 member, and
    // an assistant gets nothing on a plain member.
    const bool manager = memberType == 2;
    switch (viewer) {
    case ClassRole::Student:
        return MemberMenu::AddFriendOnly;
    case ClassRole::Teacher:
        return manager ? MemberMenu::AddFriendOnly : MemberMenu::Full;
    case ClassRole::Assistant:
        return manager ? MemberMenu::AddFriendOnly : MemberMenu::None;
    }
    // Reached only for a role value outside the three handled cases.
    return MemberMenu::None;
}

PersonnelOperatForm::PersonnelOperatForm(QWidget *parent)
    : BaseWidget(parent),
      ui(new Ui::PersonnelOperatForm),
      m_group(nullptr)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    m_group = new QButtonGroup(this);
    m_group->addButton(ui->toolButton_Banned, MuteButton);
    m_group->addButton(ui->toolButton_outofClass, KickButton);
    m_group->addButton(ui->toolButton_addfriend, AddFriendButton);
    connect(m_group, &QButtonGroup::idClicked, this,
            &PersonnelOperatForm::signal_buttonClicked);
}

PersonnelOperatForm::~PersonnelOperatForm()
{
    delete ui;
}

void PersonnelOperatForm::setMuteText(const QString &text)
{
    ui->toolButton_Banned->setText(text);
}

void PersonnelOperatForm::hideMuteButton()
{
    ui->toolButton_Banned->hide();
}

void PersonnelOperatForm::hideKickButton()
{
    ui->toolButton_outofClass->hide();
}

void PersonnelOperatForm::configureAddFriendOnly()
{
    hideMuteButton();
    hideKickButton();
    setFixedHeight(40);
    ui->widget->setFixedHeight(22);
}

void PersonnelOperatForm::configureFull(bool muted)
{
    setMuteText(muted ? QStringLiteral("      解除禁言") : QStringLiteral("禁言"));
}

void PersonnelOperatForm::configure(MemberMenu menu, bool muted)
{
    // MemberMenu::None leaves the popup as the constructor built it.
    if (menu == MemberMenu::AddFriendOnly)
        configureAddFriendOnly();
    else if (menu == MemberMenu::Full)
        configureFull(muted);
}
