// Test-only twin of the client: runClient over the recording kit.
//   --kit-refuse=loglevel|callback   the kit refuses that request
//   --quit-after-show                quit as soon as the event loop runs
//   --hold-ms=N                      quit after N ms
//   --crash=segv|abort|throw|thread-segv|fatal
//   --dump-dir=D                     crash reports go to D
//   --config-credentials             the kit's credentials come from
//                                    "internet.ini" instead of the probe
//   --login=ACCOUNT:PASSWORD         sign in from the login window at
//                                    once; prints "main window shown"
//                                    when the main window is there
//   --check-images                   check the compiled-in images once the
//                                    application exists; prints
//                                    "image problems: N" and each problem
// Prints "named mutex: owner|busy" once the window is shown and
// "kit calls: A,B,..." when runClient returns, then
// "kit init: appId=N key-sha256=H" for the InitSDK request (the key's hash,
// never the key).
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QCryptographicHash>
#include <QFile>
#include <QTimer>

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Common/ResourceCheck.h"
#include "Form/LoginForm.h"
#include "MiniDumper.h"
#include "Startup.h"
#include "ZEGO-SDK/src/ZegoCredentials.h"
#include "platform/os/NamedMutex.h"
#include "platform/zegoavkit/fake/RecordingKit.h"

namespace {

// A real fault that the sanitizers do not intercept: a write to a page
// without access.
void segfault()
{
    void *page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int *>(page) = 1;
}

void throwOut()
{
    throw std::runtime_error("probe exception");
}

void crash(const std::string &how)
{
    if (how == "segv") {
        segfault();
    } else if (how == "abort") {
        std::abort();
    } else if (how == "throw") {
        void (*volatile thrower)() = throwOut;
        [thrower]() noexcept { thrower(); }();
    } else if (how == "fatal") {
        qFatal("probe fatal message");
    } else if (how == "thread-segv") {
        std::thread worker(segfault);
        worker.join();
    }
}

bool takeValue(const char *arg, const char *name, std::string &value)
{
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0)
        return false;
    value = arg + n;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::string refuse, crashHow, dumpDir, hold, login;
    bool quitAfterShow = false;
    bool configCredentials = false;
    bool checkImages = false;
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (takeValue(argv[i], "--kit-refuse=", refuse) || takeValue(argv[i], "--crash=", crashHow)
            || takeValue(argv[i], "--dump-dir=", dumpDir) || takeValue(argv[i], "--hold-ms=", hold)
            || takeValue(argv[i], "--login=", login))
            continue;
        if (std::strcmp(argv[i], "--quit-after-show") == 0) {
            quitAfterShow = true;
            continue;
        }
        if (std::strcmp(argv[i], "--config-credentials") == 0) {
            configCredentials = true;
            continue;
        }
        if (std::strcmp(argv[i], "--check-images") == 0) {
            checkImages = true;
            continue;
        }
        rest.push_back(argv[i]);
    }
    rest.push_back(nullptr);

    auto kit = std::make_shared<zegoavkit::RecordingKit>();
    if (refuse == "loglevel")
        kit->setFail("SetLogLevel", true);
    else if (refuse == "callback")
        kit->setFail("SetCallback", true);
    zegoavkit::installKit(kit);
    if (!configCredentials) {
        ZegoCredentialsSource::setSource([] {
            ZegoCredentials c;
            c.appId = 4242;
            c.signKey = "probe-sign-key-never-in-the-log!";
            return c;
        });
    }

    StartupDeps deps;
    deps.beforeEventLoop = [&](const StartupRun &run) {
        std::printf("named mutex: %s\n", run.mutex->isOwner() ? "owner" : "busy");
        if (checkImages) {
            const QStringList problems = ResourceCheck::checkImages(QStringLiteral(QX_IMAGE_MANIFEST),
                                                                    QStringLiteral(QX_IMAGE_MISSING));
            std::printf("image problems: %d\n", static_cast<int>(problems.size()));
            for (const QString &p : problems)
                std::printf("  %s\n", p.toUtf8().constData());
        }
        std::fflush(stdout);
        if (!dumpDir.empty())
            run.dumper->setDumpFolder(dumpDir.c_str());
        if (!crashHow.empty()) {
            // A later dumper changes nothing: the first one stays in force.
            static MiniDumper later(false);
            QTimer::singleShot(0, [crashHow] { crash(crashHow); });
        } else if (quitAfterShow) {
            QTimer::singleShot(0, qApp, [] {
                // The codec libraries load on first use, not to show a window.
                QFile maps(QStringLiteral("/proc/self/maps"));
                const bool mapped = maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libavcodec");
                std::printf("codec libraries mapped: %s\n", mapped ? "yes" : "no");
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        } else if (!hold.empty()) {
            QTimer::singleShot(std::atoi(hold.c_str()), qApp, &QCoreApplication::quit);
        }
        auto *form = qobject_cast<LoginForm *>(run.loginWindow);
        if (!login.empty() && form) {
            const QString text = QString::fromStdString(login);
            const int colon = text.indexOf(QLatin1Char(':'));
            form->findChild<QComboBox *>(QStringLiteral("comboBox_name"))->setEditText(text.left(colon));
            form->findChild<QLineEdit *>(QStringLiteral("lineEdit_password"))->setText(text.mid(colon + 1));
            form->findChild<QPushButton *>(QStringLiteral("pushButton_login"))->click();
            auto *poll = new QTimer(form);
            QObject::connect(poll, &QTimer::timeout, form, [form, poll] {
                if (!form->mainForm())
                    return;
                poll->stop();
                std::printf("main window shown\n");
                std::fflush(stdout);
            });
            poll->start(20);
        }
    };

    const int code = runClient(static_cast<int>(rest.size() - 1), rest.data(), deps);

    std::string names;
    for (const std::string &name : kit->callNames())
        names += (names.empty() ? "" : ",") + name;
    std::printf("kit calls: %s\n", names.c_str());
    for (const zegoavkit::KitCall &call : kit->calls()) {
        if (call.name == "InitSDK" && call.args.size() >= 2) {
            const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(call.args[1]),
                                                             QCryptographicHash::Sha256)
                                        .toHex();
            std::printf("kit init: appId=%s key-sha256=%s\n", call.args[0].c_str(), hash.constData());
        }
    }
    std::fflush(stdout);
    return code;
}
