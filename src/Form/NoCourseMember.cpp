/*
 * Builds the empty-state panel from its form and keeps its three hint panels in a list whose
 * positions showPanel uses. The panels' link buttons report ids 0 to 2 through one button group.
 */
#include "Form/NoCourseMember.h"

#include <QButtonGroup>

#include "ui_NoCourseMember.h"

NoCourseMember::NoCourseMember(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::NoCourseMember)
    , m_buttons(new QButtonGroup)
{
    ui->setupUi(this);
    // This order fixes showPanel's indices, matching the button ids given below.
    m_panels << ui->widget_myClass << ui->widget_collect << ui->widget_study;
    m_buttons->addButton(ui->pushButton_buyClass, 0);
    m_buttons->addButton(ui->pushButton_collect, 1);
    m_buttons->addButton(ui->pushButton_study, 2);
    connect(m_buttons, &QButtonGroup::idClicked, this, &NoCourseMember::slot_buttonClicked);
}

NoCourseMember::~NoCourseMember()
{
    // The group has no parent: it goes with the panel.
    delete m_buttons;
    delete ui;
}

void NoCourseMember::showPanel(int index)
{
    for (int i = 0; i < m_panels.size(); ++i)
        m_panels.at(i)->setVisible(i == index);
}

void NoCourseMember::slot_buttonClicked(int) {}
