#include "AudioVideoFunction/VideoFunction.h"

#include <QString>
#include <QWidget>
#include <QtGlobal>

#include "AudioVideoFunction/CSampleGrabberCB.h"
#include "AudioVideoFunction/CameraView.h"
#include "AudioVideoFunction/MediaDevice.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "getScreen/codeFrame.h"
#include "platform/camera/CameraBackend.h"
#include "platform/zegoavkit/DeviceProviders.h"

namespace {
VideoFunction *g_camera = nullptr;
}

VideoFunction::VideoFunction(QObject *parent)
    : QObject(parent)
    , m_callback(std::make_unique<CSampleGrabberCB>(this))
    , m_pump(new codeFrame(codeFrame::CameraRGB24))
{
}

VideoFunction::~VideoFunction()
{
    if (g_camera == this)
        g_camera = nullptr;
    if (m_device)
        m_device->stop();
    m_pump->releaseEncode();
    for (CameraView *VideoFunction::*slot : {&VideoFunction::m_lessonView, &VideoFunction::m_testView}) {
        CameraView *view = this->*slot;
        {
            std::lock_guard<std::mutex> lock(m_viewMutex);
            this->*slot = nullptr;
        }
        if (view) {
            view->setDetachHook(nullptr);
            delete view;
        }
    }
    releaseGraph();
    delete m_pump;
    m_callback.reset();
}

VideoFunction *VideoFunction::Instance()
{
    if (!g_camera) {
        g_camera = new VideoFunction;
        g_camera->buildGraph(0);
    }
    return g_camera;
}

void VideoFunction::setInstance(VideoFunction *camera)
{
    g_camera = camera;
}

void VideoFunction::registerCameraLists()
{
    zegoavkit::setDeviceProvider(zegoavkit::DeviceKind::Video, [] {
        std::vector<zegoavkit::DeviceEntry> list;
        for (const qxcamera::CameraInfo &c : qxcamera::CameraBackend::instance()->cameras())
            list.push_back(zegoavkit::DeviceEntry{c.key, c.name});
        return list;
    });
    MediaDevice::setCameraLister([] {
        std::vector<std::pair<QString, QString>> list;
        for (const qxcamera::CameraInfo &c : qxcamera::CameraBackend::instance()->cameras())
            list.emplace_back(QString::fromStdString(c.key), QString::fromStdString(c.name));
        return list;
    });
}

VideoFunction::Choice VideoFunction::lookupCamera(int index) const
{
    // The device lists give the index in the camera list (0 when past its
    // end, -1 when it is empty) and the camera's device path.
    const DeviceChoice found = MediaDevice::Instance()->videoDevice(unsigned(index < 0 ? 0 : index));
    Choice choice;
    if (found.index < 0 || found.cameraPath.isEmpty())
        return choice;
    choice.index = found.index;
    choice.key = found.cameraPath.toStdString();
    return choice;
}

bool VideoFunction::isCapturing() const
{
    return m_device && m_device->isStarted();
}

void VideoFunction::releaseGraph()
{
    if (m_device)
        m_device->stop();
    m_device.reset();
    m_width.store(0);
    m_height.store(0);
}

bool VideoFunction::buildGraph(int index)
{
    releaseGraph();
    const Choice choice = lookupCamera(index);
    if (choice.key.empty())
        return false;
    m_cameraIndex = choice.index;
    std::unique_ptr<qxcamera::CameraDevice> device = qxcamera::CameraBackend::instance()->open(choice.key);
    if (!device)
        return false;
    // 1280 x 720 when the camera offers it; else the camera's own size.
    if (device->offers(1280, 720))
        device->setSize(1280, 720);
    const qxcamera::FrameSize size = device->size();
    if (size.width <= 0 || size.height <= 0)
        return false;
    m_device = std::move(device);
    m_width.store(size.width);
    m_height.store(size.height);
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->SetVideoEncodeResolution(size.width, size.height);
    return true;
}

bool VideoFunction::runGraph()
{
    if (!m_device)
        return false;
    CSampleGrabberCB *cb = m_callback.get();
    // The previews and the pump want R, G, B: a device that can write that
    // order spares the grabber its swap.
    m_device->preferRgb(true);
    return m_device->start([cb](const qxcamera::CameraFrame &f) {
        cb->setSourceRgb(f.rgb);
        cb->BufferCB(0.0, f.data, f.length, f.stride);
    });
}

void VideoFunction::stopGraph()
{
    if (m_device)
        m_device->stop();
}

CameraView *VideoFunction::makeView(QWidget *widget, CameraView *VideoFunction::*slot)
{
    dropView(slot);
    auto *view = new CameraView(widget);
    // A preview deleted with its parent widget leaves the callback first.
    view->setDetachHook([this, view, slot] {
        std::lock_guard<std::mutex> lock(m_viewMutex);
        if (this->*slot == view)
            this->*slot = nullptr;
    });
    std::lock_guard<std::mutex> lock(m_viewMutex);
    this->*slot = view;
    return view;
}

void VideoFunction::dropView(CameraView *VideoFunction::*slot)
{
    CameraView *view = this->*slot;
    if (!view)
        return;
    {
        std::lock_guard<std::mutex> lock(m_viewMutex);
        this->*slot = nullptr;
    }
    // No push reaches it any more; it goes once the event loop runs.
    view->setDetachHook(nullptr);
    view->detach();
    view->deleteLater();
}

bool VideoFunction::cameraStart(QWidget *widget)
{
    if (m_lessonRunning.load())
        return true;
    const Choice choice = lookupCamera(m_cameraIndex);
    if (choice.index != m_cameraIndex) {
        // The camera in use is gone: build on the one that is there now, so
        // that the next start can succeed.
        buildGraph(choice.index < 0 ? 0 : choice.index);
        qWarning("VideoFunction::cameraStart 147  发射摄像头加载失败消息");
        emit signal_CameraLoadScuess(false);
        return false;
    }
    if (!m_pump || !widget)
        return true;

    m_lessonRunning.store(true);
    makeView(widget, &VideoFunction::m_lessonView);
    // The pump's thread starts once the capture runs; frames that come
    // first wait in its ring.
    if (!runGraph()) {
        qWarning("VideoFunction::cameraStart 164  发射摄像头加载失败消息");
        m_lessonRunning.store(false);
        m_pump->stopEncode();
        dropView(&VideoFunction::m_lessonView);
        emit signal_CameraLoadScuess(false);
        return false;
    }
    m_pump->startEncode();
    qWarning("VideoFunction::cameraStart 168  发射摄像头加载成功消息");
    emit signal_CameraLoadScuess(true);
    return true;
}

void VideoFunction::cameraStop()
{
    const bool wasRunning = m_lessonRunning.exchange(false);
    // The device test's preview keeps the capture running.
    if (wasRunning && !m_testRunning.load())
        stopGraph();
    m_pump->stopEncode();
    dropView(&VideoFunction::m_lessonView);
}

void VideoFunction::cameraTestStart(QWidget *widget, int index)
{
    if (!widget)
        return;
    m_testRunning.store(true);
    if (m_lessonRunning.load() && isCapturing()) {
        // The lesson camera runs: show it, and leave its capture alone.
        makeView(widget, &VideoFunction::m_testView);
        emit signal_CameraLoadScuess(true);
        return;
    }
    dropView(&VideoFunction::m_testView);
    if (!buildGraph(index)) {
        emit signal_CameraLoadScuess(false);
        return;
    }
    makeView(widget, &VideoFunction::m_testView);
    emit signal_CameraLoadScuess(runGraph());
}

void VideoFunction::cameraTestStop()
{
    const bool wasRunning = m_testRunning.exchange(false);
    if (wasRunning && !m_lessonRunning.load())
        stopGraph();
    dropView(&VideoFunction::m_testView);
}
