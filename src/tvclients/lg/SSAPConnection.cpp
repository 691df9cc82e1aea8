#include "tvclients/lg/SSAPConnection.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QWebSocket>

#include "platform/Check.h"
#include "platform/PlatformLog.h"
#include "platform/TaskRunner.h"
#include "tvclients/lg/SSAPMessages.h"

SSAPConnection::SSAPConnection(const QString& host, std::optional<QByteArray> pinnedKeyHash, Events events,
                               orv::TaskRunner& runner)
    : url_(QStringLiteral("wss://%1:%2").arg(host, QString::number(kPort))),
      pinnedKeyHash_(std::move(pinnedKeyHash)),
      events_(std::move(events)),
      runner_(runner)
{
}

SSAPConnection::~SSAPConnection()
{
    close();
}

QByteArray SSAPConnection::publicKeyHash(const QByteArray& publicKeyDer)
{
    return QCryptographicHash::hash(publicKeyDer, QCryptographicHash::Sha256).toHex();
}

void SSAPConnection::open()
{
    ORNX_DCHECK_ON_MAIN();
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket_->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    socket_->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    connect(socket_, &QWebSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        // Self-signed, another name, expired: the pin below stands in for all of them.
        if (const auto why = refusal()) {
            fail(*why, true);
            return;
        }
        socket_->ignoreSslErrors(errors);
    });
    connect(socket_, &QWebSocket::connected, this, [this] {
        if (done_) return;
        // Checked again here: a certificate that raised no error must match the pin as well.
        if (const auto why = refusal()) {
            fail(*why, true);
            return;
        }
        opened_ = true;
        socket_->sendTextMessage(SSAPMessages::hello());
        const QSslCertificate certificate = socket_->sslConfiguration().peerCertificate();
        if (events_.certificates) events_.certificates(certificate.subjectInfo(QSslCertificate::CommonName));
        if (events_.opened) events_.opened();
    });
    connect(socket_, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        if (!done_ && events_.message) events_.message(text);
    });
    connect(socket_, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) {
                if (!refused_) fail(socket_->errorString(), false);
            });
    connect(socket_, &QWebSocket::disconnected, this, [this] {
        if (done_) return;
        if (!opened_) {
            fail(socket_->errorString(), false);
            return;
        }
        done_ = true;
        if (events_.closed) events_.closed(int(socket_->closeCode()), socket_->closeReason());
    });
    const uint64_t generation = ++generation_;
    runner_.postDelayed(kOpenTimeoutNs, [guard = QPointer<SSAPConnection>(this), generation] {
        if (guard && guard->generation_ == generation && !guard->opened_ && !guard->done_)
            guard->fail(QStringLiteral("no answer from the television"), false);
    });
    socket_->open(url_);
}

std::optional<QString> SSAPConnection::refusal()
{
    const QSslCertificate certificate = socket_->sslConfiguration().peerCertificate();
    const QSslKey key = certificate.publicKey();
    if (certificate.isNull() || key.isNull())
        return QStringLiteral("the television's certificate has no public key");
    peerKeyHash_ = publicKeyHash(key.toDer());
    if (pinnedKeyHash_ && *pinnedKeyHash_ != peerKeyHash_)
        return QStringLiteral("the television's certificate key is not the one pinned at pairing");
    return std::nullopt;
}

void SSAPConnection::fail(const QString& error, bool certificateRefused)
{
    if (done_) return;
    done_ = true;
    if (certificateRefused) {
        refused_ = true;
        orv::platformLog(
            QStringLiteral("ERROR: refused the certificate of %1: %2").arg(url_.toString(), error));
    }
    if (socket_) socket_->abort();
    if (events_.failed) events_.failed(error, certificateRefused);
}

bool SSAPConnection::isOpen() const
{
    return socket_ && opened_ && !done_ && socket_->state() == QAbstractSocket::ConnectedState;
}

bool SSAPConnection::sendText(const QString& text)
{
    if (!isOpen()) return false;
    return socket_->sendTextMessage(text) == text.toUtf8().size();
}

void SSAPConnection::close()
{
    done_ = true;
    ++generation_;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
}
