#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The main window as the login window knows it: its minimum size decides
// where it is placed, and its account switch takes the user back to the
// login window. This stand-in shows the signed-in user's nickname and the
// switch button until the full main window replaces it.
class MainForm : public QWidget
{
    Q_OBJECT
public:
    explicit MainForm(QWidget *parent = nullptr);
    ~MainForm() override;

    void setNickname(const QString &nickname);
    QString nickname() const;

signals:
    void signal_switchAccount();

private:
    QLabel *m_nickname;
    QPushButton *m_switch;
};
