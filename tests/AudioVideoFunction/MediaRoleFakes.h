/*
 * Test doubles for the teacher role's capture thread and the process-wide camera: each appends a
 * text record of every overridden call to its public calls vector, which tests compare with
 * expected lists.
 */
#pragma once

#include <string>
#include <vector>

#include "AudioVideoFunction/VideoFunction.h"
#include "getScreen/getScreenData.h"

// The capture thread as the teacher role drives it: calls recorded.
class RecordingCapture : public getScreenData
{
    Q_OBJECT
public:
    void startAreaPicker() override { calls.push_back("area"); }
    void startWindowPicker(int kind) override { calls.push_back("window " + std::to_string(kind)); }
    void stopCapture() override { calls.push_back("stop"); }
    // Emits start, end and cancel in that order, as the capture thread's own signals would.
    void fireAll(bool cancelled)
    {
        emit signal_shareScreenStart();
        emit signal_shareScreenEnd();
        emit signal_shareScreenCancal(cancelled);
    }
    std::vector<std::string> calls;
};

// The camera: calls recorded, a chosen start result.
class RecordingCamera : public VideoFunction
{
    Q_OBJECT
public:
    bool cameraStart(QWidget *widget) override
    {
        calls.push_back(widget ? "start widget" : "start null");
        emit signal_CameraLoadScuess(result);
        return result;
    }
    void cameraStop() override { calls.push_back("stop"); }
    bool result = true;
    std::vector<std::string> calls;
};
