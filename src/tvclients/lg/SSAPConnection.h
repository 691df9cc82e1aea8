// One secure WebSocket connection to an LG television's second-screen port ("wss://<host>:3001").
//
// The television presents its own self-signed certificate, so public roots prove nothing;
// instead its public key is trusted on first use and pinned: a connection given a pinned key
// (the SHA-256 of the key's DER form) accepts only a certificate with that key, and fails with
// a certificate error otherwise. A certificate without a public key is always refused. As soon
// as the handshake is accepted the connection sends the hello, before it reports the open.
//
// Events come on the main thread, in the order open → message* → (failure | close); a
// connection that failed or closed reports nothing more.
#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QWebSocket;
namespace orv {
class TaskRunner;
}

class SSAPConnection : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 3001;
    // An app list of a television with hundreds of apps is some hundred kilobytes.
    static constexpr qint64 kMaxMessageBytes = 4 * 1024 * 1024;
    // A television on the local network answers a handshake in well under a second; one that
    // does not answer in this time is not there.
    static constexpr int64_t kOpenTimeoutNs = 10'000'000'000;

    struct Events {
        std::function<void()> opened;
        std::function<void(const QString& text)> message;
        // `certificateRefused`: the television's certificate (its key) was not accepted.
        std::function<void(const QString& error, bool certificateRefused)> failed;
        std::function<void(int code, const QString& reason)> closed;
        // The subjects of the certificate accepted for this connection.
        std::function<void(const QStringList& subjects)> certificates;
    };

    SSAPConnection(const QString& host, std::optional<QByteArray> pinnedKeyHash, Events events,
                   orv::TaskRunner& runner);
    ~SSAPConnection() override;

    void open();
    bool isOpen() const;
    bool sendText(const QString& text);
    // Closes without reporting anything more.
    void close();
    // The SHA-256 of the accepted certificate's public key (empty before the handshake).
    QByteArray peerKeyHash() const { return peerKeyHash_; }
    static QByteArray publicKeyHash(const QByteArray& publicKeyDer);

private:
    // Whether the television's certificate may be accepted; otherwise why not.
    std::optional<QString> refusal();
    void fail(const QString& error, bool certificateRefused);

    const QUrl url_;
    const std::optional<QByteArray> pinnedKeyHash_;
    Events events_;
    orv::TaskRunner& runner_;
    QWebSocket* socket_ = nullptr;
    QByteArray peerKeyHash_;
    bool done_ = false;  // failed or closed: nothing more is reported
    bool opened_ = false;
    bool refused_ = false;
    uint64_t generation_ = 0;
};
