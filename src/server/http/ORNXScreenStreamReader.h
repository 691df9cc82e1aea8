// Pulls the live transport stream from the host for one screen-stream response. The host
// delegate is looked up afresh on every call (the host may be replaced or gone).
#pragma once
#include <cstdint>
#include <memory>

#include "ORNXCommon/OrvantideDelegate.h"

class ORNXHLSClientContext;

class ORNXScreenStreamReader {
public:
    explicit ORNXScreenStreamReader(std::shared_ptr<ORNXHLSClientContext> context);

    // Forwards to the host's readDataOfLength; false when the host does not stream (the
    // completion is then never called).
    bool readDataOfLength(uint64_t length, OrvantideDelegate::TSDataCompletion completion);
    // Tells the host that a television opened the stream; true when the host makes a key
    // frame for it.
    bool resetStream();
    // The host produces no stream; false when it does not say.
    bool isIdle();
    std::shared_ptr<ORNXHLSClientContext> clientContext() const { return clientContext_; }

private:
    const std::shared_ptr<ORNXHLSClientContext> clientContext_;
};
