// The controller of one selected renderer device: plays its playlist through its task
// queue and follows its transport state. The registry creates one for the current device.
//
// It is the ORNXRendererController that the media model reads (the DIDL-Lite writer); the
// other operations are virtual so tests can stand in a fake controller.
// The device is fixed at creation; the playback state is one guarded group (any thread).
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "ORNXModel/renderers/ORNXRendererController.h"
#include "platform/Guarded.h"

class ORNXMediaController;
class ORNXMediaItem;
class ORNXMediaPlayList;
class ORNXUPnPDeviceData;
class ORNXRendererDevice;
class ORNXRendererDeviceState;

class ORNXMediaRenderer : public QObject, public ORNXRendererController {
    Q_OBJECT
public:
    explicit ORNXMediaRenderer(std::shared_ptr<ORNXRendererDevice> device);
    // A DLNA renderer's controller: the bridge that sends its actions and the library's record
    // of the device (both null for the kinds that are not driven over UPnP).
    ORNXMediaRenderer(std::shared_ptr<ORNXRendererDevice> device, ORNXMediaController* mediaController,
                      std::shared_ptr<ORNXUPnPDeviceData> deviceData);
    ~ORNXMediaRenderer() override;

    ORNXMediaController* mediaController() const { return mediaController_; }
    const std::shared_ptr<ORNXUPnPDeviceData>& deviceData() const { return deviceData_; }

    // Life cycle as the registry drives it (main thread). finish() ends the controller for
    // good; the registry then moves it to its dead controllers.
    virtual void initRenderer(bool silent);
    virtual void finish();
    virtual bool isFinishing() const;
    virtual void haltPlayback();
    virtual void setPlaylist(const std::shared_ptr<ORNXMediaPlayList>& playlist);

    // The device this controller drives (never nullptr for a controller made from a device).
    std::shared_ptr<ORNXRendererDevice> rendererDevice() const override;
    // true when the capability database's workaround set of the controlled device contains
    // `name` exactly (looked up at each call, any thread); never fails.
    bool isWorkaroundEnabled(const QString& name) const override;
    // A playlist prepared `item` (nullptr allowed). With ok for the playlist's current item the
    // controller queues its playback; otherwise nothing happens. Runs on the caller's thread.
    virtual void playlistItemReady(const std::shared_ptr<ORNXMediaItem>& item, bool ok);

    virtual QString uuid() const;
    virtual std::shared_ptr<ORNXMediaPlayList> playlist() const;
    virtual std::shared_ptr<ORNXRendererDeviceState> state() const;
    virtual std::shared_ptr<ORNXMediaItem> currentMediaItem() const;
    virtual float volume() const;
    virtual void setVolume(float volume);
    virtual bool mute() const;
    virtual void setStopRetry(bool stopRetry);
    virtual void setRetryFlag(bool retry);

signals:
    void muteChanged(bool mute);

protected:
    struct Playback {
        std::shared_ptr<ORNXMediaPlayList> playlist;
        std::shared_ptr<ORNXRendererDeviceState> state;
        std::shared_ptr<ORNXMediaItem> currentMediaItem;
        float volume = 0;
        bool mute = false;
        bool stopRetry = false;
        bool retryFlag = false;
        bool finishing = false;
    };

    const std::shared_ptr<ORNXRendererDevice> device_;
    ORNXMediaController* const mediaController_ = nullptr;
    const std::shared_ptr<ORNXUPnPDeviceData> deviceData_;
    orv::Guarded<Playback> playback_;
};
