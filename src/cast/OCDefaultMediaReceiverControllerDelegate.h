// Events of the receiver controller, on the Cast connection's work queue.
#pragma once
#include <QJsonValue>
#include <cstdint>

#include "cast/OCMediaReceiverStatus.h"
#include "cast/OCMediaStatus.h"

class OCDefaultMediaReceiverController;

class OCDefaultMediaReceiverControllerDelegate {
public:
    virtual ~OCDefaultMediaReceiverControllerDelegate() = default;
    // The awaited application is running and the virtual connection to it is open.
    virtual void applicationDidLaunchSuccessfully() = 0;
    // A LAUNCH_ERROR arrived; `reason` is its "reason" value as received.
    virtual void applicationFailedToLaunchWithError(const QJsonValue& reason) = 0;
    // A load completed; the media session id.
    virtual void mediaDidLoadSuccessfully(int64_t mediaSessionID) = 0;
    // A receiver status listing the awaited application was applied.
    virtual void mediaReceiverControllerStatusDidUpdate(OCDefaultMediaReceiverController& controller,
                                                        const OCMediaReceiverStatus& status) = 0;
    // The media channel built a new media status.
    virtual void mediaReceiverControllerMediaStatusDidUpdate(OCDefaultMediaReceiverController& controller,
                                                             const OCMediaStatusRef& status) = 0;
};
