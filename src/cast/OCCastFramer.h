// Splits the byte stream of a Cast V2 connection into records: each a 4-byte big-endian
// length followed by that many bytes of one encoded CastMessage. No sockets: the connection
// feeds it every byte it has read, in any pieces, and takes the complete record bodies.
//
//   OCCastFramer framer;
//   std::vector<QByteArray> bodies;
//   if (!framer.append(bytes, bodies)) { /* a record was too long: close the connection */ }
#pragma once
#include <QByteArray>
#include <cstdint>
#include <vector>

class OCCastFramer {
public:
    // The longest record body taken. Cast messages are small JSON texts (a media status is a
    // few kilobytes); a longer announcement is a broken or hostile peer, and buffering it
    // would let the peer grow our memory without bound.
    static constexpr uint32_t kMaxRecordBytes = 64 * 1024;
    static constexpr int kPrefixBytes = 4;

    // Appends `bytes` and moves every record completed by them, in order, to the end of
    // `bodies`. False when a record announced more than kMaxRecordBytes: the stream has no
    // usable record boundary any more, so the framer takes nothing after that.
    bool append(const QByteArray& bytes, std::vector<QByteArray>& bodies);
    // Bytes held for a record not yet complete (prefix included).
    qsizetype pendingBytes() const { return buffer_.size(); }
    bool failed() const { return failed_; }

    // The record for `body`: its length prefix and the body.
    static QByteArray frame(const QByteArray& body);

private:
    QByteArray buffer_;
    bool failed_ = false;
};
