// Grabs one display's area of the X11 root window through shared memory (MIT-SHM; plain
// XGetImage where the server does not offer it) with the pointer drawn in from XFixes. The
// picture is BGRA at the display's own size. One grabber per thread at a time; it keeps its
// own connection to the X server.
#pragma once
#include <QString>
#include <memory>

#include "capture/DisplayDescription.h"
#include "capture/PixelBuffer.h"
#include "capture/ScreenGrabber.h"

class X11ScreenGrabber : public ScreenGrabber {
public:
    // None (logged) when the X server cannot be reached or the area is empty.
    static std::unique_ptr<X11ScreenGrabber> create(const DisplayDescription& display,
                                                    const QString& displayName = {});
    ~X11ScreenGrabber() override;
    X11ScreenGrabber(const X11ScreenGrabber&) = delete;
    X11ScreenGrabber& operator=(const X11ScreenGrabber&) = delete;

    // The display's current picture with the pointer, over the grabber's own memory: valid
    // until the next grab or the grabber's end. None when the grab failed.
    std::shared_ptr<PixelBuffer> grab() override;

    int width() const override;
    int height() const override;
    bool usesSharedMemory() const;

private:
    struct Impl;
    explicit X11ScreenGrabber(std::unique_ptr<Impl> impl);
    void drawCursor(uint8_t* pixels, int bytesPerRow);
    std::unique_ptr<Impl> d;
};
