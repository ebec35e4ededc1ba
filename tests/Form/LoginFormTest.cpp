/*
 * Tests the login window through its public slots, its child widgets found by object name, and the
 * fixture's fakes. They cover its first look, its input checks, remembered accounts, links, key
 * handling and the hand-over to the main window. FormParts looks up the widgets most cases touch,
 * once per form, and row() reads the error row the way a user sees it. Each test runs in a fresh
 * folder, so whether systemSetting.ini exists afterwards shows whether a login attempt happened.
 * Main windows come from the fixture's factory, which records each one in m_mainForms so a test
 * can watch it open and be deleted.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/LoginComboBox.h"
#include "Form/JoiningWidget.h"
#include "Form/LoginForm.h"
#include "Form/MainForm.h"
#include "InformationHanding/NamePasswordInformation.h"
#include "InformationHanding/SystemInformation.h"
#include "LoginFormTestSupport.h"
#include "platform/os/AccountGuard.h"
#include "platform/secrets/fake/MemorySecretStore.h"
#include "support/GrabProbe.h"

namespace {

// Looks up each widget by object name when constructed, so it must be built after the form's own
// widgets exist; a missing name is reported as a test failure by child().
struct FormParts {
    explicit FormParts(LoginForm &f)
        : account(child<LoginComboBox>(&f, "comboBox_name"))
        , password(child<QLineEdit>(&f, "lineEdit_password"))
        , errorRow(child<QWidget>(&f, "widget_LoginErro"))
        , errorText(child<QLabel>(&f, "label_loginErro"))
        , changePassword(child<QPushButton>(&f, "pushButton_ChangePassword"))
        , remember(child<QCheckBox>(&f, "checkBox_RmbPwd"))
        , autoLogin(child<QCheckBox>(&f, "checkBox_selfLogin"))
        , stack(child<QStackedWidget>(&f, "stackedWidget_loginOrCancel"))
    {
    }
    // The error row's text, or "" while the row is hidden.
    QString row() const { return errorRow->isVisibleTo(errorRow->window()) ? errorText->text() : QString(); }

    LoginComboBox *account;
    QLineEdit *password;
    QWidget *errorRow;
    QLabel *errorText;
    QPushButton *changePassword;
    QCheckBox *remember;
    QCheckBox *autoLogin;
    QStackedWidget *stack;
};

// Adds nothing to LoginFormFixture and only gives these cases their own suite name.
class LoginFormTest : public LoginFormFixture
{
};

TEST_F(LoginFormTest, OpensOnTheLoginPageWithTheFormsTextsAndNoErrorRow)
{
    // The version is set before the form is built because the labels take their text at
    // construction; the form built after clearing it shows the fallback text instead.
    SystemInformation::instance()->version = QStringLiteral("1.2.3");
    LoginForm form;
    form.show();
    FormParts p(form);
    EXPECT_EQ(p.stack->currentIndex(), 1);
    EXPECT_TRUE(form.isLoginPageShown());
    EXPECT_EQ(p.row(), QString());
    EXPECT_EQ(form.size(), QSize(308, 418));
    EXPECT_EQ(form.maximumSize(), QSize(308, 418));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("登录"));
    EXPECT_EQ(child<QLabel>(&form, "label_version")->text(), QStringLiteral("ZUre 1.2.3"));
    EXPECT_EQ(child<QLabel>(&form, "label_4")->text(), QStringLiteral("ZUre 1.2.3"));
    EXPECT_EQ(p.password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(p.password->placeholderText(), QStringLiteral("密码"));
    EXPECT_EQ(p.account->lineEdit()->placeholderText(), QStringLiteral("账号"));
    EXPECT_EQ(child<QPushButton>(&form, "pushButton_login")->text(), QStringLiteral("登录"));
    EXPECT_EQ(child<QPushButton>(&form, "pushButton_login")->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(p.remember->text(), QStringLiteral("记住密码"));
    EXPECT_EQ(p.autoLogin->text(), QStringLiteral("自动登录"));
    EXPECT_EQ(child<QPushButton>(&form, "pushButton_Register")->text(), QStringLiteral("注册账号"));
    EXPECT_EQ(child<QPushButton>(&form, "pushButton_password")->text(), QStringLiteral("找回密码"));
    EXPECT_EQ(child<QPushButton>(&form, "pushButton_cancel")->text(), QStringLiteral("取消"));
    ASSERT_NE(child<QLabel>(&form, "label_login")->movie(), nullptr);
    EXPECT_EQ(child<QLabel>(&form, "label_login")->movie()->state(), QMovie::Running);

    SystemInformation::instance()->version.clear();
    LoginForm plain;
    EXPECT_EQ(child<QLabel>(&plain, "label_version")->text(), QStringLiteral("ZUre v2.0.0"));
}

// The contrast ratio of two colours as the accessibility guidelines define it
// (1 to 21; 4.5 is enough for ordinary text).
double contrast(QRgb a, QRgb b)
{
    // Relative luminance: each channel is linearised from sRGB, then the channels are weighted
    // 0.2126/0.7152/0.0722, so pure white gives 1 and black gives 0.
    const auto luminance = [](QRgb c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    // The brighter luminance goes on top, so the order of the arguments does not matter; white
    // against black gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The top of the login window as a user first sees it: the banner's picture
// reaches both edges (no strip of the window's ground at the sides), no
// corner is drawn under the close button, the version text stands out from
// what lies under it, and the product's name shows in light text on the
// theme colour.
TEST_F(LoginFormTest, TheBannerFillsTheWindowsWidthAndItsTextsAreLegible)
{
    SystemInformation::instance()->version.clear();
    LoginForm form;
    form.show();
    // Grabbing before the window is exposed could capture a frame that was never painted.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kEventDeadlineMs));
    const QImage shot = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString dir = QStringLiteral(QX_TEST_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);
    // Saves the capture as an artefact for inspection; the checks below all read the in-memory
    // image.
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/LoginForm.png")));

    const QRect banner = grabprobe::rectIn(&form, child<QWidget>(&form, "widget"));
    const QRect title = grabprobe::rectIn(&form, child<QWidget>(&form, "widget_loginTop"));
    ASSERT_EQ(banner.width(), form.width());
    // The banner's body runs from the row below the title bar down to the banner's bottom edge, so
    // the title bar's own drawing is left out of the edge checks.
    const QRect body(banner.left(), title.bottom() + 1, banner.width(), banner.bottom() - title.bottom());
    for (int y = body.top(); y <= body.bottom(); ++y)
        for (int d = 0; d < 10; ++d) {
            const int left = body.left() + d, right = body.right() - d;
            // Compares each of the ten outermost columns on both sides with the column 20 pixels
            // in, row by row. A visible strip of window ground would differ there, and ASSERT
            // stops at the first bad pixel instead of flooding the log.
            ASSERT_FALSE(grabprobe::differs(shot.pixel(left, y), shot.pixel(body.left() + 20, y)))
                << "a strip at the left, (" << left << "," << y << ")";
            ASSERT_FALSE(grabprobe::differs(shot.pixel(right, y), shot.pixel(body.right() - 20, y)))
                << "a strip at the right, (" << right << "," << y << ")";
        }

    // Around the cross the close button shows one ground, to its corners.
    const QRect close = grabprobe::rectIn(&form, child<QWidget>(&form, "pushButton_close"));
    // The close button's most common colour is taken as its ground; a corner drawn in another
    // shade would differ from it by more than a tolerance of 8.
    const QRgb ground = grabprobe::commonColour(shot, close);
    for (const QPoint &corner : {close.topLeft(), close.topRight(), close.bottomLeft(), close.bottomRight()})
        EXPECT_FALSE(grabprobe::differs(shot.pixel(corner), ground, 8)) << corner.x() << "," << corner.y();

    const QRect version = grabprobe::rectIn(&form, child<QLabel>(&form, "label_version"));
    const QRgb under = grabprobe::commonColour(shot, version);
    // Starts at 1, the lowest possible ratio, and keeps the highest ratio any pixel of the label
    // reaches, so the check passes when at least one text pixel clears 4.5.
    double best = 1;
    for (int y = version.top(); y <= version.bottom(); ++y)
        for (int x = version.left(); x <= version.right(); ++x)
            best = std::max(best, contrast(shot.pixel(x, y), under));
    EXPECT_GE(best, 4.5) << "the version text against what lies under it";

    // Each row's ground is the theme colour (shaded a little from top to
    // bottom); the name's pixels are lighter than it and contrast with it.
    const QRgb theme = QColor(SystemInformation::instance()->ThemeColor).rgb();
    // Counts pixels lighter than their row's ground that also reach a 4.5 ratio against it; more
    // than 300 of them across the body stands for readable light text. Each row is measured
    // against its own ground because the banner is shaded.
    int light = 0;
    for (int y = body.top(); y <= body.bottom(); ++y) {
        const QRgb ground = shot.pixel(body.left() + 20, y);
        ASSERT_FALSE(grabprobe::differs(ground, theme, 40))
            << "the banner is in the theme colour, not " << QColor(ground).name().toStdString() << " at row " << y;
        for (int x = body.left(); x <= body.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            light += qGray(p) > qGray(ground) && contrast(p, ground) >= 4.5 ? 1 : 0;
        }
    }
    EXPECT_GT(light, 300) << "the product's name in light text on the banner";
}

TEST_F(LoginFormTest, JoiningOverlayPlaysItsAnimation)
{
    // The overlay is shown so that its movie has started; the check expects it to be running
    // rather than only loaded.
    JoiningWidget overlay;
    overlay.show();
    EXPECT_EQ(overlay.objectName(), QStringLiteral("JoiningWidget"));
    EXPECT_EQ(overlay.size(), QSize(640, 411));
    auto *label = child<QLabel>(&overlay, "label");
    EXPECT_EQ(label->size(), QSize(58, 10));
    EXPECT_EQ(label->movie(), overlay.movie());
    EXPECT_TRUE(overlay.movie()->isValid());
    EXPECT_EQ(overlay.movie()->state(), QMovie::Running);
}

TEST_F(LoginFormTest, LoginChecksRefuseEmptyTextsAndAnAccountHeldElsewhere)
{
    // Holds the account "taken" through the OS-level guard, as another running instance would, so
    // the form's check sees it as already in use.
    qxos::AccountGuard elsewhere;
    ASSERT_TRUE(elsewhere.hold(QStringLiteral("taken")));
    struct Case {
        QString account, password, row;
        bool passes;
    } cases[] = {
        {QString(), QStringLiteral("pw"), QStringLiteral("请输入账号!"), false},
        {QStringLiteral("user"), QString(), QStringLiteral("请输入密码!"), false},
        {QString(), QString(), QStringLiteral("请输入账号!"), false},
        {QStringLiteral("taken"), QStringLiteral("pw"), QStringLiteral("该账号已登录!"), false},
        {QStringLiteral(" taken  "), QStringLiteral("pw"), QStringLiteral("该账号已登录!"), false},
        {QStringLiteral("   "), QStringLiteral("pw"), QString(), true},
        {QStringLiteral("user"), QStringLiteral("  "), QString(), true},
    };
    // The padded " taken  " case is still refused, so surrounding spaces are trimmed for the
    // held-account check. Yet "   " and a password of spaces both pass, so the emptiness checks do
    // not trim. With both texts empty, the account prompt wins, so the account is checked first.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.account.toStdString() + "|" + c.password.toStdString());
        // Removes any settings file left by the previous case, so the existence check at the end
        // of the loop reflects only this attempt.
        QFile::remove(path(QStringLiteral("systemSetting.ini")));
        LoginForm form;
        FormParts p(form);
        p.account->setEditText(c.account);
        p.password->setText(c.password);
        form.slot_login();
        if (!c.passes) {
            EXPECT_EQ(p.row(), c.row);
            EXPECT_FALSE(p.changePassword->isVisibleTo(&form));
            EXPECT_TRUE(form.isLoginPageShown());
        } else {
            EXPECT_NE(p.row(), QStringLiteral("请输入账号!"));
            EXPECT_NE(p.row(), QStringLiteral("请输入密码!"));
        }
        // Only an attempt that passed its checks writes the options.
        EXPECT_EQ(QFileInfo::exists(path(QStringLiteral("systemSetting.ini"))), c.passes);
    }
}

TEST_F(LoginFormTest, AutoLoginWithoutPasswordOpensWithThePasswordPrompt)
{
    // Stores an account with an empty password and turns on both options before the form is built.
    // The form then opens on the password prompt instead of attempting a login it cannot complete.
    NamePasswordInformation::instance()->writeSqliteData(QStringLiteral("kept"), QString());
    SystemInformation::instance()->SelfLogin = true;
    SystemInformation::instance()->RemerberPassword = true;
    LoginForm form;
    FormParts p(form);
    EXPECT_TRUE(p.autoLogin->isChecked());
    EXPECT_TRUE(p.remember->isChecked());
    EXPECT_EQ(p.account->currentText(), QStringLiteral("kept"));
    EXPECT_EQ(p.row(), QStringLiteral("请输入密码!"));
    EXPECT_TRUE(form.isLoginPageShown());
}

TEST_F(LoginFormTest, CheckBoxCouplingAndTypingHidesTheErrorRow)
{
    // In this table, checking auto-login also checks remember-password, and unchecking
    // remember-password also unchecks auto-login. Each opposite click changes only the box that
    // was clicked. One form serves every row, and the before-states are forced with setChecked and
    // not by clicking.
    struct Case {
        bool rememberBefore, autoBefore;
        const char *clicked;
        bool rememberAfter, autoAfter;
    } cases[] = {
        {false, false, "checkBox_selfLogin", true, true},
        {true, false, "checkBox_selfLogin", true, true},
        {true, true, "checkBox_selfLogin", true, false},
        {true, true, "checkBox_RmbPwd", false, false},
        {true, false, "checkBox_RmbPwd", false, false},
        {false, false, "checkBox_RmbPwd", true, false},
    };
    LoginForm form;
    form.show();
    FormParts p(form);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clicked);
        p.remember->setChecked(c.rememberBefore);
        p.autoLogin->setChecked(c.autoBefore);
        child<QCheckBox>(&form, c.clicked)->click();
        EXPECT_EQ(p.remember->isChecked(), c.rememberAfter);
        EXPECT_EQ(p.autoLogin->isChecked(), c.autoAfter);
    }
    // The settings change only with a login attempt.
    EXPECT_FALSE(SystemInformation::instance()->SelfLogin);

    // The account box is still empty here, so this attempt fails on the account prompt; editing
    // the account text must then hide the row without another attempt.
    form.slot_login();
    ASSERT_EQ(p.row(), QStringLiteral("请输入账号!"));
    p.account->setEditText(QStringLiteral("a"));
    EXPECT_EQ(p.row(), QString());
    p.password->clear();
    form.slot_login();
    ASSERT_EQ(p.row(), QStringLiteral("请输入密码!"));
    p.password->setText(QStringLiteral("x"));
    EXPECT_EQ(p.row(), QString());
}

TEST_F(LoginFormTest, RememberedAccountsFillTheBoxAndTheirPasswords)
{
    NamePasswordInformation *store = NamePasswordInformation::instance();
    // The trailing space in "a pw " and the empty password for bob check that the password box
    // gets back exactly what was stored.
    store->writeSqliteData(QStringLiteral("alice"), QStringLiteral("a pw "));
    store->writeSqliteData(QStringLiteral("bob"), QString());
    store->writeSqliteData(QStringLiteral("张三"), QStringLiteral("密码"));
    const QMap<QString, QString> kept = {{QStringLiteral("alice"), QStringLiteral("a pw ")},
                                         {QStringLiteral("bob"), QString()},
                                         {QStringLiteral("张三"), QStringLiteral("密码")}};

    LoginForm form;
    FormParts p(form);
    // One row per remembered account, newest first; the newest fills the boxes.
    store->readSqliteDate();
    // Re-reads the store to learn the order the form lists accounts in, newest first, instead of
    // assuming the write order.
    const QStringList order = store->loginIdList;
    ASSERT_EQ(order.size(), 3);
    ASSERT_EQ(p.account->nameItems().size(), 3);
    EXPECT_EQ(p.account->currentText(), order.first());
    EXPECT_EQ(p.password->text(), kept.value(order.first()));
    EXPECT_EQ(p.account->count(), 3);

    // Walks from the oldest entry back to the newest, so each selection really changes both boxes.
    for (int i : {2, 1, 0}) {
        p.account->selectNameItem(i);
        EXPECT_EQ(p.account->currentText(), order.at(i));
        EXPECT_EQ(p.password->text(), kept.value(order.at(i)));
    }
    // An account remembered with an empty password leaves no entry in the secret store.
    EXPECT_EQ(secrets().contains(QStringLiteral("bob")), false);
    // An account that was never remembered empties the password box.
    p.account->setEditText(QStringLiteral("alice"));
    EXPECT_EQ(p.password->text(), QStringLiteral("a pw "));
    p.account->setEditText(QStringLiteral("nobody"));
    EXPECT_EQ(p.password->text(), QString());
    // Return in the account box adds no row of its own.
    p.account->lineEdit()->setFocus();
    QTest::keyClick(p.account->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(p.account->count(), 3);
}

TEST_F(LoginFormTest, LinksOpenTheConfiguredWebPagesOnly)
{
    // A webHost with a trailing slash and a path: every link is built by appending to it, e.g.
    // base/ + mall/initAccount.
    writeInternetIni(QStringLiteral("webHost=https://web.example.test/base/\n"));
    {
        LoginForm form;
        // The two password buttons and slot_ForgotPassword open the account page and the register
        // button opens the login page, in the order they were clicked.
        child<QPushButton>(&form, "pushButton_password")->click();
        child<QPushButton>(&form, "pushButton_ChangePassword")->click();
        child<QPushButton>(&form, "pushButton_Register")->click();
        form.slot_ForgotPassword();
        const QList<QUrl> expected = {QUrl(QStringLiteral("https://web.example.test/base/mall/initAccount")),
                                      QUrl(QStringLiteral("https://web.example.test/base/mall/initAccount")),
                                      QUrl(QStringLiteral("https://web.example.test/base/mall/front/onLogin")),
                                      QUrl(QStringLiteral("https://web.example.test/base/mall/initAccount"))};
        EXPECT_EQ(m_urls->urls, expected);
    }
    m_urls->urls.clear();
    // The recorder handles both http and https, so an empty list proves that neither a missing
    // host nor a plain-http host makes the form open any page.
    for (const QString &ini : {QString(), QStringLiteral("webHost=http://plain.example.test\n")}) {
        writeInternetIni(ini);
        LoginForm form;
        child<QPushButton>(&form, "pushButton_password")->click();
        child<QPushButton>(&form, "pushButton_Register")->click();
        EXPECT_TRUE(m_urls->urls.isEmpty()) << ini.toStdString();
    }
}

TEST_F(LoginFormTest, UpAndDownMoveTheFocusAndReturnNeedsBothTexts)
{
    LoginForm form;
    form.show();
    // The window must be active for focus moves made by key clicks to show up in hasFocus().
    QApplication::setActiveWindow(&form);
    FormParts p(form);
    p.account->setFocus();
    QTest::keyClick(p.account->lineEdit(), Qt::Key_Down);
    EXPECT_TRUE(p.password->hasFocus());
    QTest::keyClick(p.password, Qt::Key_Up);
    // Either the combo box or its line edit may end up holding the focus, so both are accepted.
    EXPECT_TRUE(p.account->hasFocus() || p.account->lineEdit()->hasFocus());

    // Return with a missing text does nothing at all: no attempt, no row.
    p.account->setEditText(QStringLiteral("someone"));
    p.password->clear();
    // Both Return keys are tried; the missing settings file shows that neither made an attempt,
    // not merely that no error was shown.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(p.password, key);
        EXPECT_EQ(p.row(), QString());
        EXPECT_TRUE(form.isLoginPageShown());
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("systemSetting.ini"))));
    }
    p.password->setText(QStringLiteral("pw"));
    QTest::keyClick(p.password, Qt::Key_Return);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("systemSetting.ini")))) << "Return made an attempt";
}

// The expected rectangles follow x = screen width − minimum width − 200 and y = (screen height −
// minimum height) / 2. The 1081-high row gives 481 / 2 → 240, dropping the half, and the 600-high
// row gives −114 / 2 → −57, placing the window partly above the screen.
TEST_F(LoginFormTest, MainWindowPlacementTable)
{
    struct Case {
        QSize screen, minimum;
        QRect expected;
    } cases[] = {
        {{1920, 1080}, {300, 600}, {1420, 240, 300, 600}},
        {{1366, 768}, {313, 714}, {853, 27, 313, 714}},
        {{800, 600}, {313, 714}, {287, -57, 313, 714}},
        {{1920, 1081}, {300, 600}, {1420, 240, 300, 600}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LoginForm::mainFormGeometry(c.screen, c.minimum), c.expected);
}

TEST_F(LoginFormTest, ClassListsOpenAPlacedMainWindowWhoseSwitchBringsTheLoginBack)
{
    LoginForm form;
    form.show();
    // Reporting that the classrooms are loaded makes the form build a main window through the
    // fixture's factory, show it at the computed geometry and hide itself.
    form.slot_HaveLoadedAllClassrooms();
    ASSERT_EQ(m_mainForms.size(), 1);
    MainForm *first = m_mainForms.first();
    ASSERT_TRUE(first);
    EXPECT_EQ(form.mainForm(), first);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->minimumSize(), QSize(313, 714));
    const QSize screen = form.screen()->size();
    EXPECT_EQ(first->geometry(), LoginForm::mainFormGeometry(screen, QSize(313, 714)));

    // A second report replaces the open main window.
    form.slot_HaveLoadedAllClassrooms();
    ASSERT_EQ(m_mainForms.size(), 2);
    // The replaced window is deleted later rather than at once, so the test waits until its
    // QPointer clears.
    EXPECT_TRUE(waitUntil([&] { return m_mainForms.first().isNull(); }));
    MainForm *second = m_mainForms.last();
    ASSERT_TRUE(second);

    // The main window's switch: its confirmation box, then OK.
    second->slot_switchAccountWarinning();
    // The switch first shows a confirmation box; only pressing its OK button returns to the login
    // page and lets go of the main window.
    child<QPushButton>(second->switchAccountBox(), "pushButton_ok")->click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.isLoginPageShown());
    EXPECT_EQ(form.mainForm(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return m_mainForms.last().isNull(); }));
}

} // namespace
