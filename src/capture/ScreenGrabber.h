// A source of display pictures for the display stream: the X11 root window or a PipeWire
// screen cast. The stream asks for the newest picture once per frame period, on its own queue.
#pragma once
#include <memory>

#include "capture/PixelBuffer.h"

class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // The newest picture (BGRA) with the pointer; valid until the next grab. None when there
    // is none (the grab failed, or a cast has not delivered its first picture yet).
    virtual std::shared_ptr<PixelBuffer> grab() = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
};
