// A blocking HTTP client on a raw socket for the server tests: it sends exactly the bytes a
// test gives and reads the answer as it comes off the wire. Its time-outs are scaled for the
// build (support/TimeScale.h).
#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

#include "server/http/ORNXHTTPHeaderFields.h"

struct HttpTestResponse {
    int status = 0;
    QByteArray statusLine;
    ORNXHTTPHeaderFields headers;
    QByteArray body;
    bool chunked = false;
    bool closedAfter = false;  // the server closed the connection after the body
};

class HttpTestClient {
public:
    HttpTestClient() = default;
    ~HttpTestClient();
    HttpTestClient(const HttpTestClient&) = delete;
    HttpTestClient& operator=(const HttpTestClient&) = delete;

    // `from`: the local address to connect from (another loopback address is another peer).
    bool connectTo(quint16 port, const char* address = "127.0.0.1", const char* from = nullptr);
    bool send(const QByteArray& bytes);
    // "GET <path> HTTP/1.1" with Host and the extra header lines (each ending in CRLF).
    bool sendRequest(const QString& method, const QString& path, const QByteArray& extraHeaders = {});
    // The status line and header; std::nullopt when nothing complete arrives in time.
    std::optional<HttpTestResponse> readHead(int timeoutMs = 5000);
    // A whole answer: the body by Content-Length, chunked coding, or up to the close.
    // `headOnly` for HEAD requests and bodiless answers.
    std::optional<HttpTestResponse> readResponse(bool headOnly = false, int timeoutMs = 5000);
    // Exactly `count` body bytes (after readHead), or what arrived before the timeout.
    QByteArray readExactly(qsizetype count, int timeoutMs = 5000);
    // Chunked body pieces (after readHead): the data of one chunk; empty at the last chunk.
    std::optional<QByteArray> readChunk(int timeoutMs = 5000);
    // True when the server closes the connection within the timeout (anything read is dropped).
    bool waitForClose(int timeoutMs = 5000);
    bool isOpen() const { return fd_ >= 0; }
    // Bytes the server sent that wait in this socket, unread by the test.
    qint64 unreadBytes() const;
    // True once the server process has accepted the connection and read all that was sent.
    bool serverTookEverything() const;
    // The same, or the server has closed the connection already.
    bool serverTookEverythingOrClosed() const;

private:
    // Appends what arrives within the timeout to the pending buffer; false on close or timeout.
    bool fill(int timeoutMs);
    QByteArray takeLine(int timeoutMs, bool* ok);

    int fd_ = -1;
    QByteArray pending_;
    bool peerClosed_ = false;
};
