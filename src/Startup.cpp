#include "Startup.h"

#include <QApplication>
#include <QLabel>

#include "ExitCodes.h"

int runClient(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("qxclient"));
    label.show();
    return app.exec() == 0 ? ExitCodes::Normal : ExitCodes::Normal;
}
