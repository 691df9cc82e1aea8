// The MPEG-TS stream pusher: an OONCMAFStreamer whose payloads are the transport-stream
// bytes of one read (whole 188-byte packets), sent unframed.
#pragma once
#include "tvclients/relay/OONCMAFStreamer.h"

class OONTSStreamer : public OONCMAFStreamer {
public:
    static std::shared_ptr<OONTSStreamer> initWithDelegate(std::weak_ptr<RUDDeviceDelegate> delegate,
                                                           const QString& peer, Environment environment = {});
    bool isCMAF() const override { return false; }

protected:
    using OONCMAFStreamer::OONCMAFStreamer;
    bool readOnce(OrvantideDelegate& host) override;
};
