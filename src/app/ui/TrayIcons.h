// The tray icon's two looks, drawn in code: a television outline, filled while mirroring.
#pragma once
#include <QIcon>

class TrayIcons {
public:
    static QIcon idle();
    static QIcon active();

private:
    static QIcon draw(bool active);
};
