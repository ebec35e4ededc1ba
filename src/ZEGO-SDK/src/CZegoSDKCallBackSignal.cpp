/*
 * Makes the process-wide relay and registers std::string so that its signals can cross threads.
 */
#include "ZEGO-SDK/src/CZegoSDKCallBackSignal.h"

CZegoSDKCallBackSignal::CZegoSDKCallBackSignal(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<std::string>("std::string");
}

CZegoSDKCallBackSignal *CZegoSDKCallBackSignal::GetInstance()
{
    static CZegoSDKCallBackSignal *instance = new CZegoSDKCallBackSignal;
    return instance;
}
