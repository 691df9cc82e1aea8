#include "app/core/MirroringSourceList.h"

#include <algorithm>

namespace {
MirroringSourceList::Entry entry(MirroringSourceList::Kind kind, const QString& title, int64_t tag)
{
    MirroringSourceList::Entry made;
    made.kind = kind;
    made.title = title;
    made.tag = tag;
    return made;
}
}  // namespace

bool MirroringSourceList::qualifies(const MirroringWindow& window)
{
    return window.layer == 0 && window.width >= kMinimumWindowSize && window.height >= kMinimumWindowSize &&
           !window.ownerName.isEmpty() && !window.name.isEmpty();
}

MirroringSourceList::Result MirroringSourceList::build(const std::vector<MirroringDisplay>& displays,
                                                       const std::vector<MirroringWindow>& windows,
                                                       uint32_t capturedDisplayID,
                                                       int64_t capturedWindowNumber)
{
    Result result;
    for (const auto& display : displays) {
        if (display.displayID == capturedDisplayID && capturedWindowNumber == -1)
            result.selected = result.entries.size();
        result.entries.push_back(entry(Kind::Display, display.name, int64_t(display.displayID)));
    }
    result.entries.push_back(entry(Kind::Separator, {}, 0));
    const size_t firstWindow = result.entries.size();
    std::vector<Entry> kept;
    std::optional<size_t> selectedWindow;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (!qualifies(*it)) continue;
        if (it->windowNumber == capturedWindowNumber) selectedWindow = kept.size();
        Entry window =
            entry(Kind::Window, QStringLiteral("%1 - %2").arg(it->ownerName, it->name), it->windowNumber);
        window.iconWidth = it->iconWidth;
        window.iconHeight = it->iconHeight;
        window.iconPixels = it->iconPixels;
        kept.push_back(std::move(window));
    }
    if (selectedWindow) result.selected = firstWindow + *selectedWindow;
    result.entries.insert(result.entries.end(), kept.begin(), kept.end());
    if (!result.selected) result.fallbackDisplayID = displays.empty() ? 0 : displays.front().displayID;
    return result;
}

std::optional<uint32_t> MirroringSourceList::displayAfterChange(const std::vector<MirroringDisplay>& displays,
                                                                uint32_t capturedDisplayID,
                                                                int64_t capturedWindowNumber)
{
    if (displays.empty() || capturedWindowNumber != -1) return std::nullopt;
    const bool present = std::any_of(displays.begin(), displays.end(), [&](const MirroringDisplay& d) {
        return d.displayID == capturedDisplayID;
    });
    if (present) return std::nullopt;
    return displays.front().displayID;
}
