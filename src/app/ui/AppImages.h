// The application's own images (AppImages.qrc), looked up by name: the device pop-up's
// "tv", "Cast", "Android" and "baseline_receiver", the mirror list's "display" and "window"
// (for icon themes without "video-display" or "application-x-executable"), the tray's "MenubarIcon" and
// "MenubarIcon-Active" and the application's "orvantide" (the icons the installation puts
// in the hicolor theme). A name the resources do not hold, or an
// image that cannot be read (no SVG support installed), falls back to a theme icon.
#pragma once
#include <QIcon>
#include <QString>

class AppImages {
public:
    // The named image of the resources; a null icon when there is none or it cannot be read.
    static QIcon resource(const QString& name);
    // The named image, else the desktop theme's icon for the same thing (null when the theme
    // has none either).
    static QIcon named(const QString& name);
    // The desktop theme's icon `themeName`, else the named image of the resources: the
    // desktop's look where its theme has the icon, and an icon in any case.
    static QIcon themed(const QString& themeName, const QString& name);

private:
    static QString themeNameFor(const QString& name);
};
