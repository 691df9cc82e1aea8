#include "capture/DesktopSession.h"

#include <QByteArray>
#include <QtGlobal>

bool DesktopSession::isWayland()
{
    const QByteArray type = qgetenv("XDG_SESSION_TYPE").trimmed().toLower();
    if (type == "wayland") return true;
    if (!type.isEmpty()) return false;  // "x11", "tty": what the login manager started
    return !qgetenv("WAYLAND_DISPLAY").isEmpty();
}
