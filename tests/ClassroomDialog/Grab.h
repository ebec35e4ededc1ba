#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

// Keeps a picture of a widget beside the test binaries for a look by eye.
inline void keepGrab(QWidget *widget, const QString &name)
{
    const QString dir = QStringLiteral(QX_TEST_BINARY_DIR "/artefacts");
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
