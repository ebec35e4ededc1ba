#include "LoginFormTestSupport.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "Form/LoginForm.h"
#include "Form/MainForm.h"
#include "MainFormTestSupport.h"
#include "InformationHanding/NamePasswordInformation.h"
#include "InformationHanding/SystemInformation.h"
#include "platform/secrets/fake/MemorySecretStore.h"

using qxsecrets::MemorySecretStore;
using qxsecrets::SecretStore;

UrlRecorder::UrlRecorder()
{
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "record");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "record");
}

UrlRecorder::~UrlRecorder()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void UrlRecorder::record(const QUrl &url)
{
    urls.append(url);
}

qxsecrets::MemorySecretStore &LoginFormFixture::secrets()
{
    static auto *store = new MemorySecretStore;
    return *store;
}

void LoginFormFixture::SetUp()
{
    QxTempDirTest::SetUp();
    // The remembered-login store takes the process's secret store once.
    SecretStore::setInstance(&secrets());
    secrets().setAvailable(true);
    for (const QString &account : secrets().contents().keys())
        secrets().remove(account);
    // The store keeps its relative file name: its table is made anew in
    // this test's folder.
    NamePasswordInformation::instance()->connectAndOpenSql();

    SystemInformation *settings = SystemInformation::instance();
    settings->RemerberPassword = false;
    settings->SelfLogin = false;
    settings->version.clear();

    m_urls = std::make_unique<UrlRecorder>();
    // The main windows made here keep the IM layer out: these tests are
    // about the login window, and the IM stand-in's own servers would take
    // loopback ports while a test frees and re-dials the account port.
    m_im = std::make_unique<RecordingIm>(false);
    MainFormIm::setInstance(m_im.get());
    m_mainForms.clear();
    LoginForm::setMainFormFactory([this] {
        auto *form = new MainForm;
        m_mainForms.append(form);
        return form;
    });
}

void LoginFormFixture::TearDown()
{
    LoginForm::setMainFormFactory({});
    for (const QPointer<MainForm> &form : m_mainForms)
        delete form.data();
    MainFormIm::setInstance(nullptr);
    m_im.reset();
    m_urls.reset();
    // Boxes and windows deleted later go now, inside this test's folder.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QxTempDirTest::TearDown();
}

void LoginFormFixture::writeInternetIni(const QString &lines)
{
    QFile file(path(QStringLiteral("internet.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lines.toUtf8());
}

bool waitUntil(const std::function<bool()> &cond, int timeoutMs)
{
    return eventually(cond, timeoutMs);
}
