/*
 * Builds the designer form onto the dialog and writes any title given to setTitle into its name
 * label.
 */
#include "ClassroomDialog/BaseSettingForm.h"
#include "ui_BaseSettingForm.h"

BaseSettingForm::BaseSettingForm(QWidget *parent) : BaseDialog(parent), ui(std::make_unique<Ui::BaseSettingForm>())
{
    ui->setupUi(this);
}

BaseSettingForm::~BaseSettingForm() = default;

void BaseSettingForm::setTitle(const QString &title)
{
    ui->label_name->setText(title);
}
