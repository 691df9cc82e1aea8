// Installs the process's service manager as the service control that the device-and-media
// API and the movie-player observer reach (when this build has that seam).
#pragma once

class ORNXServiceManager;

namespace ORNXServiceControlAdapter {
// Called once, when the process's service manager is created.
void install(ORNXServiceManager& manager);
}  // namespace ORNXServiceControlAdapter
