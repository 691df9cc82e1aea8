// Grabs the picture of one X11 window through XComposite (the window is redirected off-screen
// while grabbed, so windows above it do not show), at the window's own size, as BGRA with
// opaque alpha. A window that is closed or unmapped gives no picture. One grabber per thread
// at a time; it keeps its own connection to the X server.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>

#include "capture/PixelBuffer.h"

class X11WindowGrabber {
public:
    // None (logged) when the X server cannot be reached or has no Composite extension.
    static std::unique_ptr<X11WindowGrabber> create(uint64_t window, const QString& displayName = {});
    ~X11WindowGrabber();
    X11WindowGrabber(const X11WindowGrabber&) = delete;
    X11WindowGrabber& operator=(const X11WindowGrabber&) = delete;

    // A new picture of the window; none when it no longer exists or is not mapped.
    std::shared_ptr<PixelBuffer> grab();

private:
    struct Impl;
    explicit X11WindowGrabber(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};
