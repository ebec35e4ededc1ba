/*
 * Three fixtures for IM login tests. ImTest resets the shared login state before each test and
 * shuts the client and service down after it. LoginReceiver records what the login and own-card
 * signals deliver. LogCapture collects Qt log lines for later comparison.
 */
#pragma once

// IM layer tests: a fresh stand-in per test, a GUI-thread receiver of the
// login relay's signals (through CrossThread, as the windows connect), and a
// capture of log lines.

#include "Common/CrossThread.h"
#include "IMtool/callback/login_callback.h"
#include "IMtool/callback/user_callback.h"
#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/nim_client_info.h"
#include "platform/nim/NimClient.h"
#include "platform/nim/fake/NimScript.h"
#include "support/QxTestEnv.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

class ImTest : public QxTempDirTest
{
protected:
    // Resets NimScript, clears the recorded account and password, sets the initial status and
    // empties the own card. This way each test starts from the same state, whatever the test
    // before it left behind.
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        nim::NimScript::reset();
        IMLoginInformation::instance()->setLogin(std::string(), std::string());
        IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusInitial);
        SetMyUserNameCard(nim::UserNameCard());
    }
    // Cleans up the client before the service is shut down, and runs the base tear-down last. Loop
    // tests call this by hand between cases.
    void TearDown() override
    {
        nim_varorudez::QXLoginManager::UninitClient();
        nim::ShutdownService();
        QxTempDirTest::TearDown();
    }
    // Returns an int, so tests compare it against plain numbers.
    static int status() { return IMLoginInformation::instance()->status(); }
};

class LoginReceiver : public QObject
{
    Q_OBJECT

public:
    // Each connection uses the string form, so its signature must match the slot's exactly or Qt
    // rejects it at run time.
    LoginReceiver()
    {
        using nim_varorudez::LoginCallback;
        using nim_varorudez::UserCallback;
        // The two the main window connects, in its own spelling.
        CrossThread::connect(LoginCallback::GetInstance(), SIGNAL(signal_LoginCallback(const nim::NIMResCode)), this,
                SLOT(slot_LoginCallback(const nim::NIMResCode)));
        CrossThread::connect(LoginCallback::GetInstance(), SIGNAL(signal_KickoutCallback(const nim::KickoutRes &)), this,
                SLOT(slot_KickoutCallback(const nim::KickoutRes &)));
        CrossThread::connect(LoginCallback::GetInstance(), SIGNAL(signal_LogoutCallback(nim::NIMResCode)), this,
                SLOT(slot_LogoutCallback(nim::NIMResCode)));
        CrossThread::connect(LoginCallback::GetInstance(), SIGNAL(signal_MultispotLoginCallback(nim::MultiSpotLoginRes)), this,
                SLOT(slot_MultispotLoginCallback(nim::MultiSpotLoginRes)));
        CrossThread::connect(LoginCallback::GetInstance(), SIGNAL(signal_KickoutOtherClientCallback(nim::KickOtherRes)), this,
                SLOT(slot_KickoutOtherClientCallback(nim::KickOtherRes)));
        // The own-card update answer is recorded too, in cardCodes.
        CrossThread::connect(UserCallback::GetInstance(), SIGNAL(signal_UpdateMyUserNameCardCallBack(nim::NIMResCode)), this,
                SLOT(slot_UpdateMyUserNameCardCallBack(nim::NIMResCode)));
    }

    std::vector<int> loginCodes;
    // Filled inside the slot, so it shows the status at the moment the login code was delivered.
    // This tells whether the status changed before the signal.
    std::vector<int> statusAtLogin;
    std::vector<int> logoutCodes;
    std::vector<nim::KickoutRes> kickouts;
    std::vector<nim::MultiSpotLoginRes> multispots;
    std::vector<nim::KickOtherRes> kickOthers;
    std::vector<int> cardCodes;
    std::function<void(int)> onLogin; // runs inside the slot, while the IM thread waits

    // Sums the five login-relay histories. cardCodes is left out, so an own-card answer does not
    // count as an emit.
    size_t emits() const
    {
        return loginCodes.size() + logoutCodes.size() + kickouts.size() + multispots.size() + kickOthers.size();
    }

public slots:
    void slot_LoginCallback(const nim::NIMResCode code)
    {
        loginCodes.push_back(code);
        // The status is read from the shared login information at delivery time, not passed with
        // the signal.
        statusAtLogin.push_back(IMLoginInformation::instance()->status());
        if (onLogin)
            onLogin(code);
    }
    void slot_KickoutCallback(const nim::KickoutRes &res) { kickouts.push_back(res); }
    void slot_LogoutCallback(nim::NIMResCode code) { logoutCodes.push_back(code); }
    void slot_MultispotLoginCallback(const nim::MultiSpotLoginRes &res) { multispots.push_back(res); }
    void slot_KickoutOtherClientCallback(const nim::KickOtherRes &res) { kickOthers.push_back(res); }
    void slot_UpdateMyUserNameCardCallBack(nim::NIMResCode code) { cardCodes.push_back(code); }
};

// Collects log lines (any thread) while it lives.
class LogCapture
{
public:
    // One captured message: its Qt severity and its text.
    struct Line {
        QtMsgType type;
        QString text;
    };
    // Construction makes this the capture that messages from every thread go to. The destructor
    // restores the handler it replaced and leaves no capture current.
    LogCapture();
    ~LogCapture();
    // Returns a copy taken under the mutex, so the caller can iterate while other threads keep
    // logging.
    std::vector<Line> lines() const;
    // The texts of the lines that start with prefix.
    QStringList texts(const QString &prefix = QString()) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);
    QtMessageHandler m_previous = nullptr;
    std::vector<Line> m_lines;
};
