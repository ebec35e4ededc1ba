// gtest main for every test executable: an offscreen QApplication, and a
// guard that fails the running test on Qt's "QObject::connect:" warnings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <mutex>

#include "support/QxTestEnv.h"

namespace {

// Read by the handler on any thread while a test's log capture puts the
// guard back on the GUI thread.
std::atomic<QtMessageHandler> g_previous{nullptr};
std::mutex g_mutex; // std::mutex: visible to ThreadSanitizer, unlike QMutex
QStringList g_connectWarnings;

void guardHandler(QtMsgType type, const QMessageLogContext &ctx, const QString &text)
{
    if (text.startsWith(QLatin1String("QObject::connect:"))) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_connectWarnings << text;
    }
    if (const QtMessageHandler previous = g_previous.load())
        previous(type, ctx, text);
}

class ConnectWarningListener : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override { QxTestEnv::takeConnectWarnings(); }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        const QStringList warnings = QxTestEnv::takeConnectWarnings();
        for (const QString &w : warnings)
            ADD_FAILURE() << "Qt connection warning: " << w.toStdString();
    }
};

} // namespace

QStringList QxTestEnv::takeConnectWarnings()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    QStringList out;
    out.swap(g_connectWarnings);
    return out;
}

void QxTestEnv::installConnectGuard()
{
    QtMessageHandler mine = guardHandler;
    QtMessageHandler prev = qInstallMessageHandler(mine);
    if (prev != mine)
        g_previous.store(prev);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QxTestEnv::installConnectGuard();
    ::testing::UnitTest::GetInstance()->listeners().Append(new ConnectWarningListener);
    return RUN_ALL_TESTS();
}
