// The framed CMAF stream ("/spiegel"): pulls one fragment at a time from the host's muxer,
// frames it (ORNXCMAFRecord), scrambles it and hands it out. Without "chunked" in the URL
// one record completes the body; with it the body is the endless sequence of records.
//
// At most one host request is pending per response, so two reads never race for one
// fragment and records stay in the host's order. Each request names the last fragment this
// reader received, so every reader of the stream gets the initial segment and then each
// fragment. A chunked response is one reader; plain responses given the server's reader
// places continue where the television's last one ended (ORNXCMAFReaderPositions). The host may answer at
// once or later on any thread; a response with nothing to send waits for it. An empty answer means no
// fragment will come: the response ends there (nothing empty is ever framed).
#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

#include "platform/Mutex.h"
#include "server/http/ORNXHTTPResponse.h"

class ORNXCMAFReaderPositions;
class ORNXHTTPConnection;

class ORNXCMAFResponse : public ORNXHTTPResponse, public std::enable_shared_from_this<ORNXCMAFResponse> {
public:
    // `places` and `peer` (the television's address): where a plain response starts and
    // leaves its reader; without them each response starts with the initial segment.
    ORNXCMAFResponse(const std::shared_ptr<ORNXHTTPConnection>& connection, bool chunked,
                     std::shared_ptr<ORNXCMAFReaderPositions> places = nullptr, QString peer = {});

    uint64_t contentLength() override { return kEndlessLength; }
    uint64_t offset() override { return 0; }
    void setOffset(uint64_t) override {}
    QByteArray readDataOfLength(uint64_t length) override;
    bool isDone() override { return doneFlag_.load(); }
    bool isChunked() override { return false; }  // records go out as one plain body
    void connectionDidClose() override;

private:
    void didReceiveFragment(const QByteArray& fragment, int64_t startCTS, int64_t duration,
                            int64_t sequenceNumber, int64_t flags);
    QByteArray takeAvailableLocked(uint64_t length) ORNX_REQUIRES(mutex_);

    const bool chunked_;
    const std::shared_ptr<ORNXCMAFReaderPositions> places_;  // plain responses only
    const QString peer_;
    // The connection thread reads; the host's answer arrives on any thread.
    orv::Mutex mutex_;
    std::weak_ptr<ORNXHTTPConnection> connection_ ORNX_GUARDED_BY(mutex_);
    QByteArray availableData_ ORNX_GUARDED_BY(mutex_);  // the scrambled record, or what is left of it
    bool requestPending_ ORNX_GUARDED_BY(mutex_) = false;
    int64_t lastSequenceNumber_ ORNX_GUARDED_BY(mutex_) = 0;  // of the last fragment received
    bool lastWasInitialSegment_ ORNX_GUARDED_BY(mutex_) = false;
    std::atomic<bool> doneFlag_{false};
};
