#pragma once

#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

#include "CommunicationWithServer/ClientProtocol.h"
#include "CustomControls/BaseDialog.h"

namespace Ui {
class LoginForm;
}
namespace qxos {
class AccountGuard;
}
class BaseTipWidget;
class MainForm;
class QMovie;
class QSystemTrayIcon;
class QTimer;

// The first window of the program: account and password with up to three
// remembered accounts, the remember-password and auto-login options, the
// login through the account session and, once the user's class lists have
// arrived, the main window, which it owns while it hides itself. It is the
// one receiver of the account link's error reports and turns each code into
// a text, a row or a box.
class LoginForm : public BaseDialog
{
    Q_OBJECT
public:
    explicit LoginForm(QWidget *parent = nullptr);
    ~LoginForm() override;

    // Makes the main window after a login; the default makes a MainForm with
    // no parent. The window is owned and deleted (deleteLater) by the login
    // window.
    using MainFormFactory = std::function<MainForm *()>;
    static void setMainFormFactory(MainFormFactory factory);

    // Where the main window goes on a screen of the given size: right of the
    // middle (200 pixels from the right edge), centred vertically, at its
    // minimum size.
    static QRect mainFormGeometry(const QSize &screen, const QSize &minimum);

    MainForm *mainForm() const;
    BaseTipWidget *tipBox() const;
    // True while the login page (not the waiting page) is shown.
    bool isLoginPageShown() const;

public slots:
    void slot_close();
    void slot_min();
    void slot_login();
    void slot_loginCancel();
    void slot_logining();
    void slot_RegisteredAccount();
    void slot_ForgotPassword();
    void slot_loginWidgetShow();

    void slot_connected();
    void slot_LoginSuccess();
    void slot_HaveLoadedAllClassrooms();
    void slot_ErrorWarm(ClientProtocol::ERRORCODE code);

    void slot_switchAccount();
    void slot_reLogin();
    void slot_forcedUpdateVersion();

    void slot_currentTextChanged(const QString &text);
    void slot_InChanged();
    void slot_updateNameShow();
    void slot_selfLoginClicked(bool checked);
    void slot_RmbPwdClicked(bool checked);

private slots:
    void on_pushButton_password_clicked();
    void on_pushButton_ChangePassword_clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A login attempt; false when its checks refused it.
    bool attemptLogin();
    void showLoginError(const QString &text, bool offerChangePassword);
    void showLoginPage();
    void stopAnimationTimer();
    void deleteMainForm();
    // A new message box in place of the previous one.
    BaseTipWidget *newTipBox(const QString &message);
    void openWebPage(const QString &path);
    void waitMs(int ms);

    // The road to the account session.
    void connectSession();
    bool sessionStartConnect();
    void sessionClose();
    void sessionRequestLogin(const ClientProtocol::LoginInformation &info);
    void sessionStopLoginTimer();
    qint64 sessionUserId() const;
    QString sessionNickname() const;
    void sessionStoreMainFormPos(int x, int y);

    Ui::LoginForm *ui;
    std::unique_ptr<qxos::AccountGuard> m_guard;
    QPointer<QTimer> m_animationTimer;
    int m_step = 0;
    QPointer<MainForm> m_mainForm;
    QPointer<BaseTipWidget> m_tipBox;
    QMovie *m_waitingMovie = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
};
