/*
 * Runs the login window: it checks the typed account and password, opens the account session and
 * animates a waiting page until the session reports back. Session reports arrive through the slots
 * wired in connectSession: slot_connected sends the credentials, slot_LoginSuccess records the
 * account, and slot_HaveLoadedAllClassrooms hides this window and builds the main window.
 * slot_ErrorWarm turns each error code into an error row, a message box or a return to the login
 * page. An AccountGuard is probed before each attempt, held on success and released whenever an
 * attempt or session ends.
 */
#include "Form/LoginForm.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMovie>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/LoginComboBox.h"
#include "Form/MainForm.h"
#include "InformationHanding/NamePasswordInformation.h"
#include "InformationHanding/ServiceConfig.h"
#include "InformationHanding/SystemInformation.h"
#include "platform/os/AccountGuard.h"
#include "platform/os/UpdaterLaunch.h"
#include "ui_LoginForm.h"

namespace {

// Indices into stackedWidget_loginOrCancel: page 0 shows the waiting animation and page 1 shows
// the account and password fields.
const int kWaitingPage = 0;
const int kLoginPage = 1;

// The factory is process-wide and empty until setMainFormFactory fills it;
// slot_HaveLoadedAllClassrooms falls back to new MainForm(nullptr) while it is empty.
LoginForm::MainFormFactory &mainFormFactory()
{
    static LoginForm::MainFormFactory factory;
    return factory;
}

QString waitingGif()
{
    return QStringLiteral(":/Login/Resources/Login/waiting.gif");
}

} // namespace

void LoginForm::setMainFormFactory(MainFormFactory factory)
{
    mainFormFactory() = std::move(factory);
}

// For example, a 1920 x 1080 screen and a 300 x 700 minimum give x = 1920 - 300 - 200 = 1420 and y
// = (1080 - 700) / 2 = 190.
QRect LoginForm::mainFormGeometry(const QSize &screen, const QSize &minimum)
{
    const int x = screen.width() - minimum.width() - 200;
    const int y = (screen.height() - minimum.height()) / 2;
    return QRect(x, y, minimum.width(), minimum.height());
}

LoginForm::LoginForm(QWidget *parent)
    : BaseDialog(parent)
    , ui(new Ui::LoginForm)
    , m_guard(std::make_unique<qxos::AccountGuard>())
{
    ui->setupUi(this);

    const QString version = QStringLiteral("ZUre ") + SystemInformation::instance()->versionOrDefault();
    ui->label_version->setText(version);
    ui->label_4->setText(version);

    ui->stackedWidget_loginOrCancel->setCurrentIndex(kLoginPage);

    // The account box, its line edit and the password field are filtered so eventFilter can move
    // focus between them with the Up and Down keys.
    ui->comboBox_name->installEventFilter(this);
    // lineEdit() is null while the combo box is not editable, so every use of it is guarded.
    if (ui->comboBox_name->lineEdit())
        ui->comboBox_name->lineEdit()->installEventFilter(this);
    ui->lineEdit_password->installEventFilter(this);
    installEventFilter(this);

    // Buttons and check boxes take no keyboard focus, so focus stays in the two text fields and
    // Return goes to keyPressEvent.
    for (QWidget *w : {static_cast<QWidget *>(ui->pushButton_cancel), static_cast<QWidget *>(ui->pushButton_close),
                       static_cast<QWidget *>(ui->pushButton_min), static_cast<QWidget *>(ui->pushButton_close_3),
                       static_cast<QWidget *>(ui->pushButton_min_3), static_cast<QWidget *>(ui->pushButton_login),
                       static_cast<QWidget *>(ui->checkBox_RmbPwd), static_cast<QWidget *>(ui->pushButton_Register)})
        w->setFocusPolicy(Qt::NoFocus);

    m_tray = new QSystemTrayIcon(this);

    ui->lineEdit_password->setEchoMode(QLineEdit::Password);
    // The form's fixed 308 x 418 stays: a smaller maximum would contradict
    // the minimum.
    ui->comboBox_name->setEditable(true);
    // Return in the account box must not add the typed text as a row: the
    // rows are the remembered accounts only.
    ui->comboBox_name->setInsertPolicy(QComboBox::NoInsert);

    ui->lineEdit_password->setPlaceholderText(QStringLiteral("密码"));
    if (ui->comboBox_name->lineEdit())
        ui->comboBox_name->lineEdit()->setPlaceholderText(QStringLiteral("账号"));

    // The remembered accounts are loaded before the currentTextChanged connections below exist, so
    // filling the box neither overwrites the password nor hides an error row.
    slot_updateNameShow();

    ui->widget_LoginErro->hide();

    SystemInformation *settings = SystemInformation::instance();
    ui->checkBox_RmbPwd->setChecked(settings->RemerberPassword);
    ui->checkBox_selfLogin->setChecked(settings->SelfLogin);

    connect(ui->pushButton_close, &QAbstractButton::clicked, this, &LoginForm::slot_close);
    connect(ui->pushButton_min, &QAbstractButton::clicked, this, &LoginForm::slot_min);
    connect(ui->pushButton_close_3, &QAbstractButton::clicked, this, &LoginForm::slot_close);
    connect(ui->pushButton_min_3, &QAbstractButton::clicked, this, &LoginForm::slot_min);
    connect(ui->pushButton_login, &QAbstractButton::clicked, this, &LoginForm::slot_login);
    connect(ui->pushButton_cancel, &QAbstractButton::clicked, this, &LoginForm::slot_loginCancel);
    connect(ui->pushButton_Register, &QAbstractButton::clicked, this, &LoginForm::slot_RegisteredAccount);
    connect(ui->comboBox_name, &QComboBox::currentTextChanged, this, &LoginForm::slot_currentTextChanged);
    connect(ui->comboBox_name, &QComboBox::currentTextChanged, this, &LoginForm::slot_InChanged);
    connect(ui->lineEdit_password, &QLineEdit::textChanged, this, &LoginForm::slot_InChanged);
    connect(ui->checkBox_selfLogin, &QAbstractButton::clicked, this, &LoginForm::slot_selfLoginClicked);
    connect(ui->checkBox_RmbPwd, &QAbstractButton::clicked, this, &LoginForm::slot_RmbPwdClicked);
    connect(ui->comboBox_name, &LoginComboBox::signal_deleteItem, this, &LoginForm::slot_updateNameShow);

    // Connects the session first, so the auto-login on the next lines can already receive the
    // session's reports.
    connectSession();

    if (settings->SelfLogin)
        slot_login();

    // When auto-login ran, attemptLogin has already made a movie; deleting it first keeps only one
    // movie alive.
    delete m_waitingMovie;
    m_waitingMovie = new QMovie(waitingGif());
    ui->label_login->setMovie(m_waitingMovie);
    m_waitingMovie->start();
}

// The tip box has no parent, so it is deleted here; a QPointer that became null makes this delete
// do nothing.
LoginForm::~LoginForm()
{
    // The box has no parent; the main window is left to its own end.
    delete m_tipBox.data();
    delete ui;
    delete m_waitingMovie;
}

MainForm *LoginForm::mainForm() const
{
    return m_mainForm.data();
}

BaseTipWidget *LoginForm::tipBox() const
{
    return m_tipBox.data();
}

bool LoginForm::isLoginPageShown() const
{
    return ui->stackedWidget_loginOrCancel->currentIndex() == kLoginPage;
}

void LoginForm::slot_close()
{
    QCoreApplication::quit();
}

void LoginForm::slot_min()
{
    showMinimized();
}

void LoginForm::slot_login()
{
    attemptLogin();
}

// The checks run in order (empty account, empty password, account already held by the guard), and
// the first failure shows its error row and returns false. Once the checks pass, the result is
// true even when the connection could not start.
bool LoginForm::attemptLogin()
{
    const QString account = ui->comboBox_name->currentText();
    if (account.isEmpty()) {
        showLoginError(QStringLiteral("请输入账号!"), false);
        return false;
    }
    if (ui->lineEdit_password->text().isEmpty()) {
        showLoginError(QStringLiteral("请输入密码!"), false);
        return false;
    }
    if (!m_guard->probe(account)) {
        showLoginError(QStringLiteral("该账号已登录!"), false);
        return false;
    }

    // The two options are saved before connecting, so auto-login on the next start follows this
    // attempt's choices.
    SystemInformation *settings = SystemInformation::instance();
    settings->RemerberPassword = ui->checkBox_RmbPwd->isChecked();
    settings->SelfLogin = ui->checkBox_selfLogin->isChecked();
    settings->saveSettings();

    // The waiting page must be current before the timer starts, because slot_logining only
    // animates while it is shown.
    ui->stackedWidget_loginOrCancel->setCurrentIndex(kWaitingPage);

    const bool started = sessionStartConnect();

    // Any earlier timer is removed, so repeated attempts never leave two timers driving the
    // animation.
    stopAnimationTimer();
    m_animationTimer = new QTimer(this);
    connect(m_animationTimer, &QTimer::timeout, this, &LoginForm::slot_logining);
    m_animationTimer->start(100);

    delete m_waitingMovie;
    m_waitingMovie = new QMovie(waitingGif());
    ui->label_login->setMovie(m_waitingMovie);
    m_waitingMovie->start();

    // No usable address or port: the attempt ends as a failed connect would.
    if (!started)
        slot_ErrorWarm(ClientProtocol::ConnectFailed);
    return true;
}

void LoginForm::showLoginError(const QString &text, bool offerChangePassword)
{
    ui->widget_LoginErro->show();
    ui->label_loginErro->setText(text);
    ui->pushButton_ChangePassword->setVisible(offerChangePassword);
}

void LoginForm::showLoginPage()
{
    ui->stackedWidget_loginOrCancel->setCurrentIndex(kLoginPage);
}

// The QPointer becomes null if the timer was deleted elsewhere; the pointer is reset either way so
// later checks see no timer.
void LoginForm::stopAnimationTimer()
{
    if (m_animationTimer) {
        m_animationTimer->stop();
        delete m_animationTimer.data();
    }
    m_animationTimer = nullptr;
}

// retire stops the IM session, the heartbeat and the entry retry before the panel is hidden.
// deleteLater defers the deletion, so a call coming from one of the panel's own signals does not
// delete it mid-emit.
void LoginForm::deleteMainForm()
{
    if (m_mainForm) {
        m_mainForm->retire();
        m_mainForm->hide();
        m_mainForm->deleteLater();
    }
    m_mainForm = nullptr;
}

// The link is closed before the guard is released, so the account is freed only after its session
// has ended.
void LoginForm::slot_loginCancel()
{
    sessionClose();
    showLoginPage();
    stopAnimationTimer();
    if (m_waitingMovie) {
        m_waitingMovie->stop();
        ui->label_login->setMovie(nullptr);
        delete m_waitingMovie;
        m_waitingMovie = nullptr;
    }
    sessionStopLoginTimer();
    m_guard->release();
}

// Texts cycle every three ticks: m_step 4 gives index 4 % 3 = 1. At 100 ms per tick, one full
// cycle takes 300 ms.
void LoginForm::slot_logining()
{
    if (ui->stackedWidget_loginOrCancel->currentIndex() != kWaitingPage)
        return;
    static const char *const texts[] = {"正在登陆...", "正在登陆.. ", "正在登陆.  "};
    ui->label_logining->setText(QString::fromUtf8(texts[m_step % 3]));
    ++m_step;
}

// An invalid or empty URL from the configuration opens nothing.
void LoginForm::openWebPage(const QString &path)
{
    // Only the configured host and our own fixed path make the address.
    const QUrl url = ServiceConfig::load().webPage(path);
    if (url.isValid() && !url.isEmpty())
        QDesktopServices::openUrl(url);
}

void LoginForm::slot_RegisteredAccount()
{
    openWebPage(QStringLiteral("/mall/front/onLogin"));
}

void LoginForm::slot_ForgotPassword()
{
    openWebPage(QStringLiteral("/mall/initAccount"));
}

void LoginForm::on_pushButton_password_clicked()
{
    openWebPage(QStringLiteral("/mall/initAccount"));
}

void LoginForm::on_pushButton_ChangePassword_clicked()
{
    openWebPage(QStringLiteral("/mall/initAccount"));
}

void LoginForm::slot_loginWidgetShow()
{
}

// The account is simplified (trimmed, with inner runs of whitespace collapsed), while the password
// keeps every character as typed. Login type 0 is the credential request; slot_switchAccount sends
// type 1 with only the user id.
void LoginForm::slot_connected()
{
    ClientProtocol::LoginInformation info;
    info.account = ui->comboBox_name->currentText().simplified();
    // The password goes out exactly as typed: blanks are part of it.
    info.pswd = ui->lineEdit_password->text();
    info.login_type = 0;
    sessionRequestLogin(info);
}

// The guard now holds the account, so a second login with it fails the probe in attemptLogin. The
// password is stored only when remember-password is checked; otherwise an empty string replaces
// it.
void LoginForm::slot_LoginSuccess()
{
    const QString account = ui->comboBox_name->currentText();
    m_guard->hold(account);
    NamePasswordInformation::instance()->writeSqliteData(
        account, ui->checkBox_RmbPwd->isChecked() ? ui->lineEdit_password->text() : QString());
}

// The window hides and the animation stops before any old panel is retired, so the new panel is
// the only window shown. A factory that returns null leaves m_mainForm null and returns before any
// connection is made.
void LoginForm::slot_HaveLoadedAllClassrooms()
{
    hide();
    stopAnimationTimer();

    deleteMainForm();

    MainForm *form = mainFormFactory() ? mainFormFactory()() : new MainForm(nullptr);
    m_mainForm = form;
    if (!form)
        return;
    connect(form, &MainForm::signal_switchAccount, this, &LoginForm::slot_switchAccount);

    // The screen is taken from this window's handle, then from the screen under its centre, then
    // from the primary screen.
    QScreen *screen = nullptr;
    if (windowHandle())
        screen = windowHandle()->screen();
    if (!screen)
        screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize();
    form->setGeometry(mainFormGeometry(screenSize, QSize(form->minimumWidth(), form->minimumHeight())));
    form->show();
    // The panel's final position is stored in the session after show().
    sessionStoreMainFormPos(form->x(), form->y());
}

// Each call replaces the previous box (deleted later), so at most one box is tracked in m_tipBox.
// The box is parentless and application-modal.
BaseTipWidget *LoginForm::newTipBox(const QString &message)
{
    if (m_tipBox)
        m_tipBox->deleteLater();
    auto *box = new BaseTipWidget(nullptr);
    box->resize(391, 210);
    box->setWindowModality(Qt::ApplicationModal);
    box->setMessage(message);
    m_tipBox = box;
    return box;
}

void LoginForm::slot_ErrorWarm(ClientProtocol::ERRORCODE code)
{
    qWarning().noquote() << QStringLiteral("LoginForm :slot_ErrorWarm code:%1").arg(int(code));

    // The IM account could not be made: the user stays signed in with the
    // main window; only a notice tells.
    if (code == ClientProtocol::ImRegisterFailed) {
        BaseTipWidget *box = newTipBox(QStringLiteral("云信注册失败"));
        box->show();
        if (!m_mainForm && !isVisible())
            show();
        return;
    }

    // An active timer means an attempt is in progress, so the waiting page gives way to the login
    // page.
    if (m_animationTimer && m_animationTimer->isActive()) {
        showLoginPage();
        stopAnimationTimer();
    }
    // The value is read before deleteMainForm, which sets m_mainForm to null.
    const bool hadMainForm = m_mainForm != nullptr;
    deleteMainForm();

    // A report that ended the signed-in session brings the login window
    // back: the program never runs on without a window.
    const auto showLoginWindow = [this, hadMainForm] {
        if (hadMainForm || !isVisible()) {
            showLoginPage();
            show();
        }
    };

    // Codes outside 0..16 release nothing and show no text; they only bring the window back when
    // needed.
    if (int(code) < 0 || int(code) > 16) {
        showLoginWindow();
        return;
    }

    // Every report here ends the attempt or the signed-in session: the
    // account is free again.
    m_guard->release();

    // row shows an error line on the login page; closeLink decides whether the account link is
    // closed first.
    const auto row = [this](const QString &text, bool offerChangePassword, bool closeLink) {
        if (closeLink)
            sessionClose();
        showLoginError(text, offerChangePassword);
        showLoginPage();
    };

    switch (code) {
    case ClientProtocol::MsgError:
        row(QStringLiteral("连接数据中心超时。"), false, true);
        break;
    case ClientProtocol::AccountOrPasswordError:
        row(QStringLiteral("账号或密码错误!"), true, true);
        break;
    case ClientProtocol::UserCenterSystemExceptions:
        row(QStringLiteral("用户中心系统异常"), false, true);
        break;
    // OK quits the program, and Cancel (labelled for updating) launches the updater and then
    // quits.
    case ClientProtocol::UpdateVersion: {
        BaseTipWidget *box = newTipBox(QStringLiteral("您的ZUre课堂当前版本过低，请更新后使用！"));
        box->setOkText(QStringLiteral("退出"));
        box->setCancelText(QStringLiteral("更新"));
        connect(box, &BaseTipWidget::signal_okClicked, this, &LoginForm::slot_close);
        connect(box, &BaseTipWidget::signal_cancelClicked, this, &LoginForm::slot_forcedUpdateVersion);
        box->show();
        break;
    }
    case ClientProtocol::Reserved4:
    case ClientProtocol::Reserved5:
        break;
    case ClientProtocol::EnterClassFailed:
        newTipBox(QStringLiteral("进教室失败，请重试。"))->show();
        break;
    case ClientProtocol::ConnectFailed:
        row(QStringLiteral("请检查你的网络设置或稍后再试。"), false, true);
        break;
    // OK switches account, and Cancel tries the same credentials again through slot_reLogin.
    case ClientProtocol::LoginElsewhere: {
        sessionClose();
        BaseTipWidget *box = newTipBox(QStringLiteral("您的账号在异地登录,如果非本人操作请注意账号安全。"));
        box->setCancelText(QStringLiteral("重新登录"));
        connect(box, &BaseTipWidget::signal_okClicked, this, &LoginForm::slot_switchAccount);
        connect(box, &BaseTipWidget::signal_cancelClicked, this, &LoginForm::slot_reLogin);
        box->show();
        break;
    }
    // This case alone shows its row without closing the link.
    case ClientProtocol::ServerRefused:
        row(QStringLiteral("与服务器断开连接。"), false, false);
        break;
    case ClientProtocol::LoginTimeOut:
        row(QStringLiteral("登录反馈连接超时。"), false, true);
        break;
    case ClientProtocol::CourseNotBought:
        newTipBox(QStringLiteral("你没有购买此课程。"))->show();
        break;
    case ClientProtocol::UnknownError:
        row(QStringLiteral("未知错误。"), false, true);
        break;
    case ClientProtocol::ImRegisterFailed:
        break;
    // The OK button is hidden, so the only way on is the relabelled Cancel, which switches
    // account.
    case ClientProtocol::LinkLost: {
        sessionClose();
        BaseTipWidget *box = newTipBox(QStringLiteral("与服务器断开连接,您的账号已掉线"));
        box->setOkVisible(false);
        box->setCancelText(QStringLiteral("重新登录"));
        connect(box, &BaseTipWidget::signal_cancelClicked, this, &LoginForm::slot_switchAccount);
        box->show();
        break;
    }
    case ClientProtocol::LoginFail:
        row(QStringLiteral("登录失败"), false, true);
        break;
    case ClientProtocol::UserDataFailed:
        row(QStringLiteral("用户数据错误"), false, true);
        break;
    }

    showLoginWindow();
}

// The type 1 request is sent before sessionClose, so it still goes out over the open link. The
// panel is retired and the guard released afterwards.
void LoginForm::slot_switchAccount()
{
    ClientProtocol::LoginInformation info;
    info.userid = sessionUserId();
    info.login_type = 1;
    sessionRequestLogin(info);
    qWarning().noquote() << QStringLiteral(
        "LoginForm :slot_switchAccount 切换账号时：发送登出消息************************");

    ui->widget_LoginErro->hide();
    stopAnimationTimer();
    showLoginPage();
    show();

    sessionClose();
    deleteMainForm();
    m_guard->release();
}

// After the switch resets everything, a started attempt hides this window again. A later failure
// finds it hidden, and showLoginWindow brings it back.
void LoginForm::slot_reLogin()
{
    deleteMainForm();
    slot_switchAccount();
    if (attemptLogin())
        hide();
}

void LoginForm::slot_forcedUpdateVersion()
{
    qxos::launchUpdater();
    slot_close();
}

// Each change of account text, whether typed or picked from the list, replaces the password with
// the stored one for that text.
void LoginForm::slot_currentTextChanged(const QString &text)
{
    ui->lineEdit_password->setText(NamePasswordInformation::instance()->getPassWd(text));
}

void LoginForm::slot_InChanged()
{
    ui->widget_LoginErro->hide();
}

// The store is reread, so a deleted row (signal_deleteItem) disappears. The first remembered
// account is then selected and its password filled in.
void LoginForm::slot_updateNameShow()
{
    NamePasswordInformation *store = NamePasswordInformation::instance();
    store->readSqliteDate();
    const QStringList accounts = store->loginIdList;
    ui->comboBox_name->clear();
    ui->comboBox_name->setEditText(store->lastLoginId);
    ui->lineEdit_password->setText(store->lastLoginPassword);
    for (const QString &account : accounts)
        ui->comboBox_name->addNameItem(account);
    if (!accounts.isEmpty()) {
        ui->comboBox_name->selectNameItem(0);
        // Choosing the text already in the box changes nothing by itself.
        ui->lineEdit_password->setText(store->getPassWd(ui->comboBox_name->currentText()));
    }
}

// These two slots keep one rule: self-login checked implies remember-password checked, and
// unchecking remember-password unchecks self-login.
void LoginForm::slot_selfLoginClicked(bool checked)
{
    if (checked)
        ui->checkBox_RmbPwd->setChecked(true);
}

void LoginForm::slot_RmbPwdClicked(bool checked)
{
    if (!checked)
        ui->checkBox_selfLogin->setChecked(false);
}

// Return with both fields filled starts a login on the login page and cancels the attempt on the
// waiting page. Return is always accepted, so it never reaches BaseDialog.
void LoginForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!ui->comboBox_name->currentText().isEmpty() && !ui->lineEdit_password->text().isEmpty()) {
            if (isLoginPageShown())
                slot_login();
            else
                slot_loginCancel();
        }
        event->accept();
        return;
    }
    BaseDialog::keyPressEvent(event);
}

// Down moves from the account box to the password field, and Up moves back. The event is always
// passed on, so the key still reaches the widget.
bool LoginForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool inAccount = watched == ui->comboBox_name || watched == ui->comboBox_name->lineEdit();
        if (key == Qt::Key_Down && inAccount)
            ui->lineEdit_password->setFocus();
        else if (key == Qt::Key_Up && watched == ui->lineEdit_password)
            ui->comboBox_name->setFocus();
    }
    return BaseDialog::eventFilter(watched, event);
}

// The loop keeps processing events until ms has passed, each time for at most 100 ms or the time
// left. For example, 250 ms allows roughly 100, 100 and then 50, while zero or less returns at
// once.
void LoginForm::waitMs(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, qMin<qint64>(100, ms - clock.elapsed()));
}
