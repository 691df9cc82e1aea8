// The live screen stream ("/mirror/<context id>"): an endless transport stream for one HTTP
// connection. Every connection of a context reads the context's shared buffer from its own
// position; a connection that finds nothing new pulls the next piece from the host through
// the context (one host read at a time per context, so blocks stay in order) and adds it to
// the buffer for everyone.
//
// The host may deliver 188-byte packets, or ask for the 192-byte timestamped form (four zero
// bytes before each packet). Television-specific behaviour (chunking, DLNA flags, end of
// stream) follows the registry's current renderer.
#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "server/http/ORNXHTTPResponse.h"

class ORNXHLSClientContext;
class ORNXHTTPConnection;
class ORNXScreenStreamReader;
namespace orv {
class SerialQueue;
}  // namespace orv

class ORNXScreenClientResponse : public ORNXHTTPResponse,
                                 public std::enable_shared_from_this<ORNXScreenClientResponse> {
public:
    static constexpr int kTSPacketSize = 188;
    static constexpr int kTimestampedPacketSize = 192;
    // A host that answers with no bytes is asked again after this pause, so an empty answer
    // cannot keep the connection thread busy (about a third of a frame at 30 fps). The pause
    // holds every reader of the context: an idle host is asked once per pause.
    static constexpr int64_t kEmptyAnswerRetryNs = 10'000'000;
    // The least a pull asks the host for: a nearly full write window must not make the host
    // answer with no whole packet (100 packets, the block a host sends when it is idle).
    static constexpr uint64_t kMinimumHostRead = 18'800;

    // nullptr when the registry holds no context with that id. `reset` (a GET, not a HEAD)
    // tells the host that a television opened the stream.
    static std::shared_ptr<ORNXScreenClientResponse> create(
        const QString& contextID, const std::shared_ptr<ORNXHTTPConnection>& connection, bool reset);
    ~ORNXScreenClientResponse() override;

    // The 192-byte form of one 188-byte packet.
    static QByteArray processTSFrame(const QByteArray& packet);
    // Whole 188-byte packets of `data` in the 192-byte form (a trailing partial packet is dropped).
    static QByteArray timestampedPackets(const QByteArray& data);

    uint64_t contentLength() override { return kEndlessLength; }
    uint64_t offset() override { return 0; }
    void setOffset(uint64_t offset) override { requestedOffset_.store(offset); }
    QByteArray readDataOfLength(uint64_t length) override;
    bool isDone() override;
    ORNXHTTPHeaderFields httpHeaders() override;
    bool isChunked() override;
    void connectionDidClose() override;

    QString contextID() const { return contextID_; }

private:
    ORNXScreenClientResponse(const QString& contextID, const std::shared_ptr<ORNXHTTPConnection>& connection,
                             std::shared_ptr<ORNXHLSClientContext> context);
    void notifyConnection(int64_t delayNs = 0);
    // A wake that tells the connection to read again, or nothing when one is registered.
    std::function<void()> wakeWhenDataMayBeThere();
    void abortConnection();

    const QString contextID_;
    // Never reassigned (host threads read it); connectionDidClose() sets closed_ instead.
    const std::weak_ptr<ORNXHTTPConnection> connection_;
    std::atomic<bool> closed_{false};
    // The connection thread: the pause after an empty answer runs there. Not owned: the
    // server's connections own it.
    const std::weak_ptr<orv::SerialQueue> queue_;
    std::unique_ptr<ORNXScreenStreamReader> reader_;
    std::atomic<bool> hostReadPending_{false};
    std::atomic<bool> waitingForOtherRead_{false};  // registered with the context once
    std::atomic<bool> hostDoesNotStream_{false};
    std::atomic<uint64_t> requestedOffset_{0};
};
