// Receives a screen cast's PipeWire stream (a node the portal handed over, on the PipeWire
// connection it opened) on a PipeWire thread loop of its own ("OrvantidePipeWireCapture") and
// keeps its newest picture for the display stream.
//
// It asks for raw video (BGRx, BGRA, RGBx or RGBA) in shared memory (memory-mapped or in
// memfds) or as DMA-BUF. DMA-BUF buffers in a linear layout (the format names the linear DRM
// modifier, or none) are mapped and read like shared memory, bracketed by the DMA-BUF's cache
// synchronisation; in any other layout (a GPU's tiling, or the driver's implicit one) they
// cannot be read here, and the stream ends at once with unreadableBuffers() set. Each
// picture is copied into a BGRA buffer of its own (the compositor reuses its buffers at once)
// and a pointer that comes as metadata is drawn into it (a pointer move sent alone moves it
// on a copy of the newest picture). A cast sends pictures only when the screen changes:
// grab() hands the newest one until another arrives. When the stream ends (the compositor
// stopped the cast, the connection broke, its buffers cannot be read) the end handler runs
// once, on the PipeWire thread.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "capture/ScreenGrabber.h"

class PipeWireScreenGrabber : public ScreenGrabber {
public:
    // `unreadable`: the stream ended because its buffers cannot be read here.
    using EndHandler = std::function<void(const QString& reason, bool unreadable)>;
    // Takes over `pipewireFd`. None (logged) when the connection or the stream cannot be made.
    static std::unique_ptr<PipeWireScreenGrabber> create(int pipewireFd, uint32_t nodeId, EndHandler onEnd);
    ~PipeWireScreenGrabber() override;  // disconnects; the end handler does not run for it
    PipeWireScreenGrabber(const PipeWireScreenGrabber&) = delete;
    PipeWireScreenGrabber& operator=(const PipeWireScreenGrabber&) = delete;

    // Waits until the first picture arrived, or the stream ended, or `timeoutMs` passed. A
    // stream may agree on a format and still never send a picture: only a picture counts.
    bool waitForFirstPicture(int timeoutMs);
    // Whether the stream agreed on a picture format (to tell why no picture came).
    bool hasFormat() const;
    // What the cast offers when its buffers cannot be read here (DMA-BUF buffers in a layout
    // other than linear, or that cannot be mapped); none while they can, or before any came.
    std::optional<QString> unreadableBuffers() const;
    std::shared_ptr<PixelBuffer> grab() override;
    int width() const override;  // of the agreed format (0 before)
    int height() const override;
    uint64_t receivedFrameCount() const;

    struct Impl;

private:
    explicit PipeWireScreenGrabber(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};
