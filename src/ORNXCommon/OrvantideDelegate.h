// The host application's delegate: the SDK reports status, asks for alerts, forwards playback
// failures and pulls the live stream through it. In the desktop application the mirroring
// engine implements it.
//
// Every hook is optional. The base class answers "not implemented" for each one:
//   - hooks without a result return bool: false = not implemented (the default); an
//     implementation returns true;
//   - hooks with a result return std::optional: std::nullopt = not implemented.
// Callers call the hook and take the documented fallback on "not implemented"; there is no
// separate responds-to test. A host overrides exactly the hooks it implements.
//
// Threads: every hook runs on the caller's thread (HTTP connection queue, relay pushers,
// network thread for status changes, the failing part's thread for alerts).
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ORNXCommon/StreamSource.h"

class ORNXHTTPConnection;
class ORNXHTTPResponse;

class OrvantideDelegate {
public:
    // MPEG-TS read result: whole 188-byte packets, and whether the device wants each packet
    // sent as 192 bytes.
    using TSDataCompletion = std::function<void(const QByteArray& packets, bool use192BytePackets)>;
    // One CMAF fragment with its start CTS, duration, sequence number and flags (4: the hand-out
    // begins with the initial segment; 1: a key frame since the previous fragment).
    using CMAFFragmentCompletion =
        std::function<void(const QByteArray& fragment, int64_t startCTS, int64_t duration,
                           int64_t sequenceNumber, int64_t flags)>;

    virtual ~OrvantideDelegate() = default;

    // New SDK status (0, 7, 8 or 9).
    virtual bool orvantideStatusChanged(int32_t status) { return false; }
    // true when the host has shown its own alert for this type; "not implemented" counts as false.
    virtual std::optional<bool> showSDKAlertForType(int32_t type) { return std::nullopt; }
    // The host shows the alert in its own window (message may be empty).
    virtual bool alertFromSDK(const QString& title, const QString& message, int32_t errorType)
    {
        return false;
    }
    virtual bool playbackFailedWithError(int32_t code) { return false; }
    virtual bool updateTransportStatus(int32_t transportStatus) { return false; }
    virtual bool rokuDeviceDidBecomeActive(const QString& uuid) { return false; }

    // HTTP hooks: whether the host answers `path` itself, and its response (nullptr: none).
    virtual std::optional<bool> willRespondWithResponse(const QString& path) { return std::nullopt; }
    virtual std::optional<std::shared_ptr<ORNXHTTPResponse>> responseForPath(
        const QString& path, const std::shared_ptr<ORNXHTTPConnection>& connection, bool shouldResetPosition)
    {
        return std::nullopt;
    }

    // Stream-data hooks. true: the host took the request and calls `completion` exactly once,
    // before returning or later, on any thread; false: not implemented, the completion is
    // never called and the request gets no data.
    virtual bool readDataOfLength(uint64_t length, TSDataCompletion completion) { return false; }
    // The CMAF read of one reader: `afterSequenceNumber` is the sequence number of the last
    // fragment this reader received (kFirstCMAFRead before the first), so that every reader
    // of the stream gets the initial segment and then each fragment in order. The completion
    // waits until there is a fragment for the reader; an empty fragment means none will come.
    virtual bool readCMAFFragmentsOfMaxLength(uint64_t maxLength, int64_t afterSequenceNumber,
                                              CMAFFragmentCompletion completion)
    {
        return false;
    }
    static constexpr int64_t kFirstCMAFRead = 0;

    // HLS segment hooks (callers rely on a harmless "not implemented").
    // One transport-stream segment of about `duration` seconds; the host may update it.
    virtual std::optional<QByteArray> readDataSegmentOfDuration(double& duration) { return std::nullopt; }
    virtual bool HLSInitialClear() { return false; }
    virtual std::optional<QStringList> getKeysForDataSegments() { return std::nullopt; }
    virtual std::optional<double> durationForElementWithKey(const QString& key) { return std::nullopt; }
    virtual std::optional<double> durationForThinStream(uint64_t index) { return std::nullopt; }

    // A television opened the screen stream with a GET: restart the stream for a new reader.
    // true: the host's next picture is a key frame with its parameter sets, where the new
    // reader starts; false: not implemented, or no stream is made now.
    virtual bool resetStream() { return false; }
    // true while the host produces no stream; "not implemented" counts as false.
    virtual std::optional<bool> isIdle() { return std::nullopt; }
    // A URL is about to be handed to the current renderer.
    virtual bool willStartPlayURL(const QUrl& url) { return false; }
};
