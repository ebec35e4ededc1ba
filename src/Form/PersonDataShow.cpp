/*
 * Sets up the profile card's form and adds nothing beyond BaseDialog.
 */
#include "Form/PersonDataShow.h"

#include "ui_PersonDataShow.h"

PersonDataShow::PersonDataShow(QWidget *parent)
    : BaseDialog(parent)
    , ui(new Ui::PersonDataShow)
{
    ui->setupUi(this);
}

PersonDataShow::~PersonDataShow()
{
    delete ui;
}
