#include "tvclients/relay/OONTSStreamer.h"

#include "ORNXCommon/OrvantideDelegate.h"

std::shared_ptr<OONTSStreamer> OONTSStreamer::initWithDelegate(std::weak_ptr<RUDDeviceDelegate> delegate,
                                                               const QString& peer, Environment environment)
{
    std::shared_ptr<OONTSStreamer> streamer(
        new OONTSStreamer(std::move(delegate), peer, std::move(environment)));
    streamer->start();
    return streamer;
}

bool OONTSStreamer::readOnce(OrvantideDelegate& host)
{
    // The 192-byte flag is for televisions that read the local HTTP stream; relay players
    // take the packets as delivered.
    return host.readDataOfLength(kMaxReadLength, [self = std::static_pointer_cast<OONTSStreamer>(
                                                      shared_from_this())](const QByteArray& packets, bool) {
        self->postDataToWS(packets);
        self->readAgain();
    });
}
