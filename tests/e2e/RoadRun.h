#pragma once

// One road of the client's twin run as a child process in a fresh folder,
// offscreen, and the checks every road's run must pass.

#include "support/QxTestEnv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

struct RoadRun {
    ChildResult result;
    QString out;
    bool logged = false; // "log.txt" was there
    QByteArray log;
    QString context; // what a failure shows: output, stderr and the log's tails
};

inline RoadRun runRoad(const char *road, const QString &dir)
{
    RoadRun run;
    run.result = runChild(builtProgram(QStringLiteral("tests/e2e/qxclient_e2e")),
                          {QStringLiteral("--road=%1").arg(QLatin1String(road))}, dir,
                          {{QStringLiteral("HOME"), dir}, {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}},
                          150000);
    run.out = QString::fromUtf8(run.result.out);
    QFile log(QDir(dir).filePath(QStringLiteral("log.txt")));
    run.logged = log.open(QIODevice::ReadOnly);
    run.log = run.logged ? log.readAll() : QByteArray();
    run.context = run.out + QStringLiteral("\n--- stderr (tail)\n") + QString::fromUtf8(run.result.err.right(4000))
                  + QStringLiteral("\n--- log.txt (tail)\n") + QString::fromUtf8(run.log.right(6000));
    return run;
}

// The road ran to its end: every step passed, nothing failed, no sanitizer
// report (also one that did not end the run), and the event loop returned,
// so the shutdown steps ran.
inline void expectRoadPassed(const RoadRun &run, const char *road, const QStringList &steps)
{
    const ChildResult &r = run.result;
    const QString &out = run.out;
    EXPECT_FALSE(r.timedOut) << qPrintable(run.context);
    EXPECT_FALSE(r.crashed) << qPrintable(run.context);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(run.context);
    for (const QString &step : steps)
        EXPECT_TRUE(out.contains(QStringLiteral("step %1 ok\n").arg(step)))
            << "step " << qPrintable(step) << " did not pass:\n" << qPrintable(run.context);
    EXPECT_FALSE(out.contains(QStringLiteral("FAIL"))) << qPrintable(run.context);
    EXPECT_TRUE(sanitizerReport(r.err).isEmpty()) << qPrintable(run.context);
    EXPECT_TRUE(out.contains(QStringLiteral("road %1 passed").arg(QLatin1String(road)))) << qPrintable(run.context);
    EXPECT_TRUE(out.contains(QStringLiteral("client returned 0"))) << qPrintable(run.context);
}
