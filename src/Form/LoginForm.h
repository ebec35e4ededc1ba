#pragma once

#include <QWidget>

// Stand-in for the login window until it is built: the program's name and a
// button that ends the program.
class LoginForm : public QWidget
{
    Q_OBJECT
public:
    explicit LoginForm(QWidget *parent = nullptr);
    ~LoginForm() override;

protected:
    // Closing the window ends the program too: the application does not
    // quit when its last window closes.
    void closeEvent(QCloseEvent *event) override;
};
