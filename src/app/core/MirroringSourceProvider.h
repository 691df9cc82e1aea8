// Where the mirroring screen learns what can be mirrored: the active displays (in the
// desktop's order) and the windows (front to back). The desktop's own provider reads the X
// server; tests hand in their own lists.
#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct MirroringDisplay {
    uint32_t displayID = 0;  // as the mirroring engine captures it
    QString name;
};

struct MirroringWindow {
    int64_t windowNumber = 0;  // as the mirroring engine captures it
    int layer = 0;
    int width = 0;
    int height = 0;
    QString ownerName;
    std::optional<int64_t> ownerPid;
    QString name;
    // The owner's icon as ARGB pixels, row by row; empty when it shows none.
    int iconWidth = 0;
    int iconHeight = 0;
    std::vector<uint32_t> iconPixels;
};

class MirroringSourceProvider {
public:
    virtual ~MirroringSourceProvider() = default;
    virtual std::vector<MirroringDisplay> activeDisplays() = 0;
    virtual std::vector<MirroringWindow> windowList() = 0;
    // A Wayland session lists neither: the desktop portal's own picker chooses the source.
    virtual bool usesPortalPicker() const { return false; }
};
