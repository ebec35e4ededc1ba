#include "ZEGO-SDK/src/CaptureFactoryImpl.h"

CaptureFactoryImpl::CaptureFactoryImpl() = default;
CaptureFactoryImpl::~CaptureFactoryImpl() = default;

AVE::VideoCaptureDevice *CaptureFactoryImpl::Create(const char *)
{
    return nullptr;
}

void CaptureFactoryImpl::Destroy(AVE::VideoCaptureDevice *)
{
}
