// What the DIDL-Lite writer needs to know of the renderer it writes for: the device's alias
// and the two workarounds that change the text.
#pragma once
#include <QString>
#include <optional>

class ORNXRendererController;

struct ORNXDidlRendererInfo {
    std::optional<QString> alias;            // the renderer device's alias
    bool unescapeURLInDidl = false;          // workaround "UnescapeURLInDidl"
    bool noSemicolonInProtocolInfo = false;  // workaround "NoSemicolonInProtocolInfo"

    // The values for a renderer controller; none gives no alias and no workaround.
    static ORNXDidlRendererInfo fromRenderer(const ORNXRendererController* renderer);
    // The values for the renderer registry's current controller.
    static ORNXDidlRendererInfo currentRenderer();
};
