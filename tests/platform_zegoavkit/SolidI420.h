#pragma once

#include <algorithm>
#include <vector>

#include "platform/zegoavkit/VideoCapture.h"

// A solid I420 frame of the given Y, U, V (planes one after the other), and
// its format in f.
inline std::vector<char> solidI420(int w, int h, unsigned char y, unsigned char u, unsigned char v,
                                   AVE::VideoCaptureFormat &f)
{
    f.width = w;
    f.height = h;
    f.strides[0] = w;
    f.strides[1] = f.strides[2] = (w + 1) / 2;
    f.pixel_format = AVE::PIXEL_FORMAT_I420;
    const int chroma = f.strides[1] * ((h + 1) / 2);
    std::vector<char> frame(size_t(w * h + 2 * chroma));
    std::fill(frame.begin(), frame.begin() + w * h, char(y));
    std::fill(frame.begin() + w * h, frame.begin() + w * h + chroma, char(u));
    std::fill(frame.begin() + w * h + chroma, frame.end(), char(v));
    return frame;
}
