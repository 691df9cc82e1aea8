// The UPnP stack of the process: the control point, the media-controller bridge built on it
// and the UPnP library that sends the actions. Owned by ORNXUPnPServiceWrapper.
//
// Started on one interface address (libupnp cannot serve more than one, nor loopback);
// StartUPnP with another address starts both the control point and the library again.
#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

#include "platform/Guarded.h"

class ORNXMediaController;
class ORNXUPnPCtrlPoint;

class UPnPManager {
public:
    // Seconds a device may wait before it answers our M-SEARCH.
    static constexpr int kSearchMx = 5;

    UPnPManager();
    ~UPnPManager();
    UPnPManager(const UPnPManager&) = delete;
    UPnPManager& operator=(const UPnPManager&) = delete;

    // Sets the user agent, starts the library and then the control point on the interface
    // with that address; false when either cannot start (the control point stays stopped
    // while the library is: nothing is found that could not be controlled).
    bool StartUPnP(const QString& interfaceAddress);
    void StopUPnP();
    // Both the control point and the library run.
    bool isStarted() const;
    // The four one-shot searches, MX 5, in this order: media renderers, root devices, Roku
    // players, DIAL devices.
    void SearchRenderers();
    void SearchMediaServers();
    // Inspects the device at that description URL unless a text is empty.
    void InspectDeviceAt(const QString& url, const QString& uuid,
                         std::function<void(bool described)> done = {});
    ORNXMediaController* GetMediaController() const { return mediaController_.get(); }
    const std::shared_ptr<ORNXUPnPCtrlPoint>& controlPoint() const { return ctrlPoint_; }
    // The address it was last started on (empty before).
    QString interfaceAddress() const { return address_.snapshot(); }

    // The user-agent token for the host application's bundle identifier.
    static QString userAgentToken(const QString& bundleIdentifier);
    static QStringList rendererSearchTargets();

private:
    std::shared_ptr<ORNXUPnPCtrlPoint> ctrlPoint_;
    std::unique_ptr<ORNXMediaController> mediaController_;
    orv::Guarded<QString> address_;
};
