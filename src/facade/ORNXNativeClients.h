// Wires the device clients of each family into the layers below them at the service start:
// renderer control's play and stop per family (ORNXNativePlayback), the device-and-media
// API's LG and Samsung clients (WSLGMediaClient, WSSamsungMediaClient) and the registry's
// receiver-app finders. The service manager calls the installer of a family when the feature
// set switches it on; each installer may run more than once (the last call wins, with the
// same clients). Any thread.
#pragma once

class ORNXNativeClients {
public:
    // Cast devices play and stop through the shared Chromecast controller.
    static void installCast();
    // Roku players through the Roku registry.
    static void installRoku();
    // Fire TV receiver apps play through the Fire TV registry (they stop as DLNA renderers).
    static void installFireTV();
    // Samsung televisions through their receiver app: the Samsung client, its finder in the
    // registry, its pause/seek/install commands.
    static void installSamsung();
    // LG televisions through their receiver app: the LG client with its SSDP search, its
    // finder in the registry, its pause/seek/stop commands and its CMAF answer.
    static void installLG();
};
