/*
 * Carries what every road shares: run() calls the subclass's steps(), step() runs each body unless
 * an earlier one failed and prints one ok or FAIL line, and the failed flag becomes the exit code.
 * The window lookups go from the login window to its main form and from that to its lesson window,
 * so each is null until the one before it exists. signIn and openLesson act on those windows as a
 * user does and then wait on the account service's received frames and on visibility; like step
 * bodies, they return an empty string on success and a reason otherwise.
 */
#include "Road.h"

#include "support/E2EShots.h"

#include "Agreement.pb.h"
#include "Form/ClassHallForm.h"
#include "Form/ClassItem.h"
#include "Form/LoginForm.h"
#include "Form/MainForm.h"
#include "CustomControls/myTreeItem.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

#include <cstdio>

Road::Road(LoginForm *loginWindow)
    : m_login(loginWindow)
{
}

Road::~Road() = default;

int Road::run()
{
    steps();
    return m_failed ? 1 : 0;
}

// An empty string from body means the step passed, any other text is its reason. After the first
// failure later steps are skipped silently, so their "ok" lines are missing from the output.
void Road::step(const QString &name, const std::function<QString()> &body)
{
    if (m_failed)
        return;
    const QString why = body();
    if (why.isEmpty()) {
        std::printf("step %s ok\n", qPrintable(name));
    } else {
        m_failed = true;
        std::printf("step %s FAIL: %s\n", qPrintable(name), qPrintable(why));
        // The failure picture is of the topmost window that exists: the lesson window, else the
        // main window, else the login window.
        e2eShot(QStringLiteral("failed-step-%1").arg(name), lesson() ? static_cast<QWidget *>(lesson())
                                                                      : mainWindow() ? static_cast<QWidget *>(mainWindow())
                                                                                     : m_login);
    }
    // Flushed per step so the parent process has every line even when the child dies afterwards.
    std::fflush(stdout);
}

MainForm *Road::mainWindow() const
{
    // Null while there is no login window or it has no main form yet.
    return m_login ? m_login->mainForm() : nullptr;
}

ClassHallForm *Road::lesson() const
{
    MainForm *main = mainWindow();
    return main ? main->classHallWindow() : nullptr;
}

QString Road::chatText() const
{
    auto *show = child<QTextEdit>(lesson(), "textEdit_MessageShow");
    return show ? show->toPlainText() : QString();
}

QString Road::memberTabText() const
{
    auto *tabs = child<QTabWidget>(lesson(), "tabWidget_show");
    // Tab 1 is the one whose title the roads compare with the member count; empty when there is no
    // lesson window or tab widget.
    return tabs ? tabs->tabText(1) : QString();
}

// qWaitFor keeps processing events while it polls, returns true as soon as done holds and false
// once the timeout passes.
bool Road::until(const std::function<bool()> &done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// Each poll calls waitFor with a zero wait, so it returns at once and the event loop runs between
// polls; count frames of the type must have arrived since the last clearReceived.
bool Road::sent(const std::string &type, DevServer::Received *out, std::size_t count, int timeoutMs) const
{
    // The account service's own wait would hold the GUI thread, which the
    // program's network thread may be waiting for.
    return until([&] { return server().waitFor(type, 0, out, count); }, timeoutMs);
}

QString Road::signIn(const QString &account)
{
    const E2EAccount &a = world().account(account);
    auto *name = child<QComboBox>(m_login, "comboBox_name");
    auto *password = child<QLineEdit>(m_login, "lineEdit_password");
    auto *login = child<QPushButton>(m_login, "pushButton_login");
    ROAD_CHECK(name && password && login, "the login window lacks its controls");
    name->setEditText(a.account);
    password->setText(a.password);
    e2eShot(QStringLiteral("login-window"), m_login);
    // Cleared before the click so sent() sees only frames caused by this sign-in.
    server().clearReceived();
    QTest::mouseClick(login, Qt::LeftButton);

    DevServer::Received r;
    ROAD_CHECK(sent("LoginRequestMsg", &r), "no login request reached the account service");
    // Kept for the steps that later drop or inspect this connection.
    m_programConnection = r.connection;
    // The cast holds because sent() matched the frame by the type name "LoginRequestMsg".
    const auto &req = static_cast<const LoginRequestMsg &>(*r.message);
    ROAD_CHECK(req.account() == a.account.toStdString() && req.login_type() == 0,
               QStringLiteral("the login request names %1, type %2")
                   .arg(QString::fromStdString(req.account()))
                   .arg(req.login_type()));
    ROAD_CHECK(until([this] { return mainWindow() && mainWindow()->isVisible(); }), "the main window does not show");
    return QString();
}

QWidget *Road::classRow() const
{
    MainForm *main = mainWindow();
    if (!main)
        return nullptr;
    // The first card whose class id is the world's class; null without a main window or a matching
    // card.
    for (ClassItem *item : main->classCards())
        if (item->classroom().ClassID == world().classId())
            return item;
    return nullptr;
}

QString Road::openLesson()
{
    QWidget *row = classRow();
    ROAD_CHECK(row, "the class has no row in the main window");
    // A double click on the card opens the lesson; m_lesson keeps the window so a later step can
    // see it destroyed.
    QTest::mouseDClick(row, Qt::LeftButton);
    ROAD_CHECK(until([this] { return lesson() && lesson()->isVisible(); }), "the lesson window does not show");
    m_lesson = lesson();
    return QString();
}

bool nearColour(const QColor &a, const QColor &b, int margin)
{
    // Each of the three channels must be within margin, alpha is ignored; (200,10,10) against
    // (255,0,0) with margin 48 fails on red, since 55 > 48.
    return qAbs(a.red() - b.red()) <= margin && qAbs(a.green() - b.green()) <= margin
           && qAbs(a.blue() - b.blue()) <= margin;
}

QString colourText(const QColor &c)
{
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}
