// The tray icon's two looks: the images "MenubarIcon" and "MenubarIcon-Active" (a television
// outline, filled while mirroring), drawn in code when the images cannot be read.
#pragma once
#include <QIcon>

class TrayIcons {
public:
    static QIcon idle();
    static QIcon active();

private:
    static QIcon draw(bool active);
};
