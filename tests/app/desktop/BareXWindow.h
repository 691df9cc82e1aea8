// A window of a bare Xlib client that the test makes itself: a title (WM_NAME) and a class
// (WM_CLASS) and nothing else, so no process id (_NET_WM_PID), as older and remote X clients
// show themselves. It opens its own connection to the display and maps the window at once;
// the destructor closes both. Its start depends on nothing but the X server.
#pragma once
#include <QString>

struct _XDisplay;

class BareXWindow {
public:
    BareXWindow(const QString& display, const QString& title, const QString& instanceName,
                const QString& className, int width, int height);
    ~BareXWindow();
    BareXWindow(const BareXWindow&) = delete;
    BareXWindow& operator=(const BareXWindow&) = delete;

    // The connection opened and the window was mapped.
    bool ok() const { return window_ != 0; }
    // A window manager manages the window: it has set the window's WM_STATE.
    bool isManaged() const;

private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
};
