#pragma once

#include <QLayout>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "CustomControls/myTreeItem.h"
#include "MainFormTestSupport.h"
#include "support/QxTestEnv.h"

class LoginForm;
class MainForm;
namespace qxsecrets {
class MemorySecretStore;
}

// Records the URLs the program asks the desktop to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    UrlRecorder();
    ~UrlRecorder() override;
    QList<QUrl> urls;

public slots:
    void record(const QUrl &url);
};

// A fresh working folder, default settings, the in-memory secret store, a
// URL recorder and a recording main-window factory for each test.
class LoginFormFixture : public QxTempDirTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    static qxsecrets::MemorySecretStore &secrets();
    void writeInternetIni(const QString &lines);

    std::unique_ptr<UrlRecorder> m_urls;
    QList<QPointer<MainForm>> m_mainForms; // every main window the factory made
    std::unique_ptr<RecordingIm> m_im;     // the main windows' IM seam
};

// Runs the event loop until cond holds or timeoutMs passed.
bool waitUntil(const std::function<bool()> &cond, int timeoutMs = kEventDeadlineMs);

// The child of that type and object name (a test failure when there is none).
template <typename T>
T *child(QObject *parent, const char *name)
{
    T *w = parent->findChild<T *>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// The entries of that type in a list group, in order (none for no group).
template <typename T>
QList<T *> entriesOf(myTreeItem *group)
{
    QList<T *> out;
    if (!group)
        return out;
    for (int i = 0; i < group->bodyLayout()->count(); ++i)
        if (auto *entry = qobject_cast<T *>(group->bodyLayout()->itemAt(i)->widget()))
            out << entry;
    return out;
}
