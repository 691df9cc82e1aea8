// What the device-and-media API asks of an LG or Samsung receiver-app device beyond the
// optional operations every playback device has (ORNXPlayerPresentation): whether it takes
// the framed CMAF stream, and opening the television's app store on the receiver app. The
// LG and Samsung device classes implement it; callers find it with a cross-cast.
//
// Every call comes on the main thread.
#pragma once

class WSTVMediaDevice {
public:
    virtual ~WSTVMediaDevice() = default;

    // The device takes the framed CMAF stream (LG: webOS newer than 3.49; Samsung: its flag).
    virtual bool doesSupportCMAF() const = 0;
    // Opens the television's app store on the receiver app when it is not installed (LG).
    virtual void launchAppStoreIfNotInstalled() {}
};
