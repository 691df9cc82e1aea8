// Events of the media channel. Every method is optional: the defaults do nothing. They run on
// the Cast connection's work queue.
#pragma once
#include <cstdint>

#include "cast/OCCastError.h"

class OCMediaControlChannel;

class OCMediaControlChannelDelegate {
public:
    virtual ~OCMediaControlChannelDelegate() = default;
    virtual void mediaControlChannelDidCompleteLoadWithSessionID(OCMediaControlChannel& channel,
                                                                 int64_t sessionID)
    {
    }
    virtual void mediaControlChannelDidFailToLoadMediaWithError(OCMediaControlChannel& channel,
                                                                const OCCastError& error)
    {
    }
    virtual void mediaControlChannelDidUpdateStatus(OCMediaControlChannel& channel) {}
    virtual void mediaControlChannelDidUpdateMetadata(OCMediaControlChannel& channel) {}
    virtual void mediaControlChannelRequestDidCompleteWithID(OCMediaControlChannel& channel,
                                                             int64_t requestID)
    {
    }
    virtual void mediaControlChannelRequestDidFailWithID(OCMediaControlChannel& channel, int64_t requestID,
                                                         const OCCastError& error)
    {
    }
};
