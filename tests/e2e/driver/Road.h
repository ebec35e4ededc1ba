#pragma once

// A road: named steps run in order, each acting as the user on the
// program's windows and checking both what the program sent and what it
// shows. One line per step ("step N ok" / "step N FAIL: why"); the first
// failure ends the road.

#include "support/E2EPeer.h"
#include "support/E2EWorld.h"
#include "support/EventDeadline.h"

#include "DevServer.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class ClassHallForm;
class LoginForm;
class MainForm;
class QTextEdit;

// Inside a step: fail it with a reason when the condition does not hold.
#define ROAD_CHECK(cond, why)                                                                                          \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            return QString(why);                                                                                       \
    } while (0)

class Road
{
public:
    explicit Road(LoginForm *loginWindow);
    virtual ~Road();

    // Runs the road; the number of failed steps (0 or 1), or 1 when the
    // world did not start.
    int run();

protected:
    virtual void steps() = 0;
    // Runs one step unless an earlier one failed.
    void step(const QString &name, const std::function<QString()> &body);
    bool failed() const { return m_failed; }

    // --- the program
    LoginForm *loginWindow() const { return m_login; }
    MainForm *mainWindow() const;
    ClassHallForm *lesson() const;
    template <typename T>
    static T *child(QWidget *w, const char *name)
    {
        return w ? w->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    // The lesson window's chat display as plain text.
    QString chatText() const;
    QString memberTabText() const;

    // --- waiting
    // Each ends as soon as its event comes; the deadline only runs out when
    // the event never does.
    static bool until(const std::function<bool()> &done, int timeoutMs = kEventDeadlineMs);
    // Frames of the type received by the account service since the last
    // clear (count of them), the newest in out.
    bool sent(const std::string &type, DevServer::Received *out = nullptr, std::size_t count = 1,
              int timeoutMs = kEventDeadlineMs) const;
    DevServer &server() const { return E2EWorld::instance().server(); }
    E2EWorld &world() const { return E2EWorld::instance(); }

    // --- common stretches
    QString signIn(const QString &account);
    // The account service's connection the program signed in on.
    int programConnection() const { return m_programConnection; }
    QString openLesson();
    // The class row in the main window's class tab.
    QWidget *classRow() const;

    std::unique_ptr<E2EPeer> peerA; // "student" on road A, "teacher" on road B
    std::unique_ptr<E2EPeer> peerB; // "student2"
    QPointer<ClassHallForm> m_lesson;

private:
    LoginForm *m_login;
    bool m_failed = false;
    int m_programConnection = 0;
};

std::unique_ptr<Road> makeRoad(const QString &name, LoginForm *loginWindow);

// Two colours are the same within a margin per channel.
bool nearColour(const QColor &a, const QColor &b, int margin = 48);
QString colourText(const QColor &c);
