// Reads of the registry's current renderer that decide device-specific HTTP behaviour of
// the live streams (chunking, DLNA flags, end of stream). They follow
// the current renderer, whichever device sent the request. Any thread.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>

class ORNXRendererDevice;

namespace ORNXCurrentRenderer {
// The registry's current device, or nullptr (no registry installed, or none selected).
std::shared_ptr<ORNXRendererDevice> device();
// The current device's alias; empty when there is none.
QString alias();
}  // namespace ORNXCurrentRenderer
