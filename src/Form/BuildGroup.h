#pragma once

#include <QDialog>

class QLineEdit;

// The group builder, until the IM team windows replace it: a name for a new
// group and a button that closes the dialog with it.
class BuildGroup : public QDialog
{
    Q_OBJECT
public:
    explicit BuildGroup(QWidget *parent = nullptr);
    ~BuildGroup() override;

    QString groupName() const;

private:
    QLineEdit *m_name;
};
