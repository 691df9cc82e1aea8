#include "capture/X11ScreenGrabber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

#include "ORNXCommon/ORNXLog.h"
#include "capture/X11ErrorTrap.h"

struct X11ScreenGrabber::Impl {
    Display* display = nullptr;
    Window root = 0;
    DisplayDescription area;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool useShm = false;
    bool hasXFixes = false;

    ~Impl()
    {
        if (image) {
            if (useShm) {
                if (!X11ErrorTrap::isLost(display)) {
                    XShmDetach(display, &shm);
                    XSync(display, False);
                }
                image->data = nullptr;  // the shared segment is detached below, not freed
            }
            XDestroyImage(image);  // frees the picture memory of a plain image
        }
        if (useShm && shm.shmaddr && shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
        X11ErrorTrap::closeDisplay(display);
    }

    bool attachSharedImage()
    {
        if (!XShmQueryExtension(display)) return false;
        const int screen = DefaultScreen(display);
        image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                                ZPixmap, nullptr, &shm, area.width, area.height);
        if (!image) return false;
        shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
        if (shm.shmid < 0) return dropImage();
        shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        shm.readOnly = False;
        // Marked for removal at once: the segment goes away with its last user, also after a crash.
        X11ErrorTrap trap(display);
        const bool attached = shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &shm);
        const bool failed = trap.failed();
        shmctl(shm.shmid, IPC_RMID, nullptr);
        if (!attached || failed) {
            // A server on another host cannot see our memory.
            if (shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
            shm.shmaddr = nullptr;
            return dropImage();
        }
        return true;
    }

    bool dropImage()
    {
        if (image) {
            image->data = nullptr;
            XDestroyImage(image);
            image = nullptr;
        }
        return false;
    }
};

X11ScreenGrabber::X11ScreenGrabber(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
X11ScreenGrabber::~X11ScreenGrabber() = default;

std::unique_ptr<X11ScreenGrabber> X11ScreenGrabber::create(const DisplayDescription& display,
                                                           const QString& displayName)
{
    if (display.width <= 0 || display.height <= 0) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->display = X11ErrorTrap::openDisplay(displayName);
    if (!impl->display) {
        ORNXLogClass("X11ScreenGrabber", QStringLiteral("WARNING: cannot open the X display"));
        return nullptr;
    }
    impl->root = DefaultRootWindow(impl->display);
    impl->area = display;
    int eventBase = 0, errorBase = 0;
    impl->hasXFixes = XFixesQueryExtension(impl->display, &eventBase, &errorBase);
    impl->useShm = impl->attachSharedImage();
    if (!impl->useShm) impl->shm = {};
    return std::unique_ptr<X11ScreenGrabber>(new X11ScreenGrabber(std::move(impl)));
}

int X11ScreenGrabber::width() const
{
    return d->area.width;
}

int X11ScreenGrabber::height() const
{
    return d->area.height;
}

bool X11ScreenGrabber::usesSharedMemory() const
{
    return d->useShm;
}

std::shared_ptr<PixelBuffer> X11ScreenGrabber::grab()
{
    if (X11ErrorTrap::isLost(d->display)) return nullptr;
    if (d->useShm) {
        if (!XShmGetImage(d->display, d->root, d->image, d->area.x, d->area.y, AllPlanes)) return nullptr;
    } else {
        if (d->image) XDestroyImage(d->image);
        X11ErrorTrap trap(d->display);
        d->image = XGetImage(d->display, d->root, d->area.x, d->area.y, unsigned(d->area.width),
                             unsigned(d->area.height), AllPlanes, ZPixmap);
        if (trap.failed() || !d->image) {
            d->image = nullptr;
            return nullptr;
        }
    }
    if (d->image->bits_per_pixel != 32) return nullptr;  // only the 24/32-bit true-colour desktops of today
    auto* pixels = reinterpret_cast<uint8_t*>(d->image->data);
    drawCursor(pixels, d->image->bytes_per_line);
    return PixelBuffer::wrapBGRA(pixels, d->area.width, d->area.height, d->image->bytes_per_line);
}

void X11ScreenGrabber::drawCursor(uint8_t* pixels, int bytesPerRow)
{
    if (!d->hasXFixes) return;
    XFixesCursorImage* cursor = XFixesGetCursorImage(d->display);
    if (!cursor) return;
    const int left = cursor->x - cursor->xhot - d->area.x;
    const int top = cursor->y - cursor->yhot - d->area.y;
    for (int cy = std::max(0, -top); cy < cursor->height && top + cy < d->area.height; ++cy) {
        uint8_t* row = pixels + size_t(top + cy) * bytesPerRow;
        for (int cx = std::max(0, -left); cx < cursor->width && left + cx < d->area.width; ++cx) {
            // XFixes hands premultiplied ARGB in an unsigned long per pixel.
            const unsigned long argb = cursor->pixels[size_t(cy) * cursor->width + cx];
            const unsigned alpha = (argb >> 24) & 0xff;
            if (alpha == 0) continue;
            uint8_t* px = row + size_t(left + cx) * 4;
            const unsigned inverse = 255 - alpha;
            px[0] = uint8_t(std::min(255u, unsigned(argb & 0xff) + (px[0] * inverse + 127) / 255));
            px[1] = uint8_t(std::min(255u, unsigned((argb >> 8) & 0xff) + (px[1] * inverse + 127) / 255));
            px[2] = uint8_t(std::min(255u, unsigned((argb >> 16) & 0xff) + (px[2] * inverse + 127) / 255));
        }
    }
    XFree(cursor);
}
