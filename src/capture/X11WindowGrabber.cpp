#include "capture/X11WindowGrabber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cstring>

#include "ORNXCommon/ORNXLog.h"
#include "capture/X11ErrorTrap.h"

struct X11WindowGrabber::Impl {
    Display* display = nullptr;
    Window window = 0;
    bool redirected = false;

    ~Impl()
    {
        if (redirected && !X11ErrorTrap::isLost(display)) {
            X11ErrorTrap trap(display);  // the window may be gone already
            XCompositeUnredirectWindow(display, window, CompositeRedirectAutomatic);
            trap.failed();
        }
        X11ErrorTrap::closeDisplay(display);
    }
};

X11WindowGrabber::X11WindowGrabber(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
X11WindowGrabber::~X11WindowGrabber() = default;

std::unique_ptr<X11WindowGrabber> X11WindowGrabber::create(uint64_t window, const QString& displayName)
{
    auto impl = std::make_unique<Impl>();
    impl->display = X11ErrorTrap::openDisplay(displayName);
    if (!impl->display) {
        ORNXLogClass("X11WindowGrabber", QStringLiteral("WARNING: cannot open the X display"));
        return nullptr;
    }
    int eventBase = 0, errorBase = 0;
    if (!XCompositeQueryExtension(impl->display, &eventBase, &errorBase)) {
        ORNXLogClass("X11WindowGrabber", QStringLiteral("WARNING: the X server has no Composite extension"));
        return nullptr;
    }
    impl->window = Window(window);
    return std::unique_ptr<X11WindowGrabber>(new X11WindowGrabber(std::move(impl)));
}

std::shared_ptr<PixelBuffer> X11WindowGrabber::grab()
{
    Display* dpy = d->display;
    if (X11ErrorTrap::isLost(dpy)) return nullptr;
    X11ErrorTrap trap(dpy);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(dpy, d->window, &attributes) || trap.failed()) return nullptr;
    if (attributes.map_state != IsViewable || attributes.width <= 0 || attributes.height <= 0) return nullptr;
    if (!d->redirected) {
        // Automatic redirection keeps the window on the screen as before while its contents
        // also live in a pixmap of their own.
        XCompositeRedirectWindow(dpy, d->window, CompositeRedirectAutomatic);
        if (trap.failed()) return nullptr;
        d->redirected = true;
    }
    const Pixmap pixmap = XCompositeNameWindowPixmap(dpy, d->window);
    XImage* image = trap.failed() ? nullptr
                                  : XGetImage(dpy, pixmap, 0, 0, unsigned(attributes.width),
                                              unsigned(attributes.height), AllPlanes, ZPixmap);
    const bool failed = trap.failed();
    if (pixmap) XFreePixmap(dpy, pixmap);
    if (failed || !image) {
        if (image) XDestroyImage(image);
        return nullptr;
    }
    std::shared_ptr<PixelBuffer> out;
    if (image->bits_per_pixel == 32)
        out = PixelBuffer::create(PixelBuffer::Format::BGRA, attributes.width, attributes.height);
    if (out) {
        for (int y = 0; y < attributes.height; ++y) {
            uint8_t* dst = out->planeData(0) + size_t(y) * out->bytesPerRow(0);
            std::memcpy(dst, image->data + size_t(y) * image->bytes_per_line, size_t(attributes.width) * 4);
            for (int x = 0; x < attributes.width; ++x)
                dst[4 * x + 3] = 255;  // depth-24 windows leave it undefined
        }
    }
    XDestroyImage(image);
    return out;
}
