/*
 * Lays out a name label, a name field of at most 64 characters and a 创建/取消 button box whose
 * accepted and rejected signals end the dialog through accept and reject. groupName reads the
 * field back without its surrounding white space.
 */
#include "Form/BuildGroup.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

BuildGroup::BuildGroup(QWidget *parent)
    : QDialog(parent)
    , m_name(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("创建群"));
    // The object name lets findChild reach the field by name.
    m_name->setObjectName(QStringLiteral("lineEdit_name"));
    m_name->setMaxLength(64);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("创建"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("群名称"), this));
    layout->addWidget(m_name);
    layout->addWidget(buttons);
    resize(320, 140);
}

BuildGroup::~BuildGroup() = default;

QString BuildGroup::groupName() const
{
    // A name of white space only comes back empty.
    return m_name->text().trimmed();
}
