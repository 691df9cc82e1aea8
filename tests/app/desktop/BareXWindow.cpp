#include "BareXWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <QByteArray>

BareXWindow::BareXWindow(const QString& display, const QString& title, const QString& instanceName,
                         const QString& className, int width, int height)
{
    display_ = XOpenDisplay(display.toLocal8Bit().constData());
    if (!display_) return;
    const int screen = DefaultScreen(display_);
    const Window window =
        XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, unsigned(width), unsigned(height),
                            0, BlackPixel(display_, screen), WhitePixel(display_, screen));
    QByteArray name = title.toUtf8();
    XStoreName(display_, window, name.constData());
    QByteArray instance = instanceName.toLocal8Bit();
    QByteArray klass = className.toLocal8Bit();
    XClassHint hint{};
    hint.res_name = instance.data();
    hint.res_class = klass.data();
    XSetClassHint(display_, window, &hint);
    XMapWindow(display_, window);
    XSync(display_, False);
    window_ = window;
}

bool BareXWindow::isManaged() const
{
    if (!window_) return false;
    const Atom wmState = XInternAtom(display_, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display_, window_, wmState, 0, 2, False, wmState, &type, &format,
                                          &count, &after, &data);
    if (data) XFree(data);
    return status == Success && type == wmState && count > 0;
}

BareXWindow::~BareXWindow()
{
    if (!display_) return;
    if (window_) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}
