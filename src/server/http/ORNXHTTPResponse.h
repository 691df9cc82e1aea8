// What every response object of the embedded HTTP server offers its connection.
//
// The connection calls every operation on its connection thread. A response that has
// nothing to give returns an empty block from readDataOfLength() at once and later calls
// ORNXHTTPConnectionBase::responseHasAvailableData() (from any thread); it never waits
// inside a read, because every connection of the server shares that thread.
#pragma once
#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <limits>

#include "server/http/ORNXHTTPHeaderFields.h"

class ORNXHTTPResponse {
public:
    // The length of an endless body (a live stream).
    static constexpr uint64_t kEndlessLength = std::numeric_limits<uint64_t>::max();

    virtual ~ORNXHTTPResponse() = default;

    // The body's length; kEndlessLength for an endless body.
    virtual uint64_t contentLength() = 0;
    // The read position in the body (byte ranges set it).
    virtual uint64_t offset() = 0;
    virtual void setOffset(uint64_t offset) = 0;
    // Up to `length` bytes; empty when nothing is available now.
    virtual QByteArray readDataOfLength(uint64_t length) = 0;
    // The body is complete after the bytes handed out so far.
    virtual bool isDone() = 0;

    // Optional parts (the defaults are what a response without them means).
    // true: the headers must wait until the response calls responseHasAvailableData().
    virtual bool delayResponeHeaders() { return false; }
    virtual int status() { return 200; }
    // Fields that override every other header field of the answer.
    virtual ORNXHTTPHeaderFields httpHeaders() { return {}; }
    virtual bool isChunked() { return false; }
    // The connection ended or the response is finished; called once.
    virtual void connectionDidClose() {}

    // Unique in the process: the connection tells its current response from an earlier one by
    // it (a new response may take a finished one's address).
    uint64_t identity() const { return identity_; }

private:
    inline static std::atomic<uint64_t> nextIdentity_{0};
    const uint64_t identity_ = ++nextIdentity_;
};
