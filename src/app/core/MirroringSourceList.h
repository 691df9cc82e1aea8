// The entries of the mirroring screen's source pop-up: the displays in order, a separator,
// then the application windows that can be mirrored, back to front (the reverse of the
// window list's front-to-back order). A window qualifies on layer 0, at least 100 × 100, with
// an owner that has a name (an X client need not tell its process id) and with a title. The
// entry naming the engine's current source is selected; when none does, the engine's source
// falls back to the first display.
#pragma once
#include <QString>
#include <optional>
#include <vector>

#include "app/core/MirroringSourceProvider.h"

class MirroringSourceList {
public:
    enum class Kind { Display, Separator, Window };
    struct Entry {
        Kind kind = Kind::Display;
        QString title;
        int64_t tag = 0;  // display id or window number
        // A window's own icon (ARGB); none: the generic one.
        int iconWidth = 0;
        int iconHeight = 0;
        std::vector<uint32_t> iconPixels;
    };
    struct Result {
        std::vector<Entry> entries;
        std::optional<size_t> selected;
        // Set when nothing was selected: the engine's new source (display, no window).
        std::optional<uint32_t> fallbackDisplayID;
    };

    static constexpr int kMinimumWindowSize = 100;

    static bool qualifies(const MirroringWindow& window);
    static Result build(const std::vector<MirroringDisplay>& displays,
                        const std::vector<MirroringWindow>& windows, uint32_t capturedDisplayID,
                        int64_t capturedWindowNumber);
    // After a display change: the display a display source moves to when its own is gone
    // (the first one), or none when the source stays.
    static std::optional<uint32_t> displayAfterChange(const std::vector<MirroringDisplay>& displays,
                                                      uint32_t capturedDisplayID,
                                                      int64_t capturedWindowNumber);
};
