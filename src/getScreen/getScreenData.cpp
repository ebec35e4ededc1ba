#include "getScreen/getScreenData.h"

#include <QtGlobal>

getScreenData::getScreenData(QObject *parent)
    : QThread(parent)
{
}

getScreenData::~getScreenData()
{
    m_runState.store(2);
    wait();
}

void getScreenData::startAreaPicker()
{
    qWarning("getScreenData: area share requested");
}

void getScreenData::startWindowPicker(int kind)
{
    qWarning("getScreenData: window share requested (kind %d)", kind);
}

void getScreenData::stopCapture()
{
    m_runState.store(2);
}

void getScreenData::run()
{
}
