// Where the LG client keeps what pairing with a television gave it: the client key the
// television handed out at registration (a credential for controlling that television) and
// the public key of the television's certificate, pinned on first use. One entry per
// television, under its second-screen service UUID.
//
// The entries live in one property-list file readable by the user alone (0600), written
// atomically; nothing of them is ever logged. A client key that an earlier version kept in
// the standard settings under "key_for_<uuid>" moves into the file at its first read.
//
// Main thread only.
#pragma once
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

class LGPairingStore {
public:
    // The process's store: "lg-pairings.plist" in the configuration folder.
    static LGPairingStore& shared();
    // Tests: makes shared() answer `store` (nullptr restores the process's own).
    static void useForTesting(LGPairingStore* store);

    explicit LGPairingStore(QString filePath);

    std::optional<QString> clientKey(const QString& uuid);
    // The pinned key: the SHA-256 of the television's public key (DER), or nothing.
    std::optional<QByteArray> pinnedKey(const QString& uuid);
    // Stores the client key and, when none is pinned yet, pins `publicKeyHash`. A pinned key
    // is never replaced here: a television that shows another key fails its connection.
    bool storePairing(const QString& uuid, const QString& clientKey, const QByteArray& publicKeyHash);
    // Forgets the client key (a denied registration); the pinned key stays.
    bool removeClientKey(const QString& uuid);
    // Forgets everything about the television (the user unpairs it on purpose).
    bool forget(const QString& uuid);

    QString filePath() const { return path_; }

    static QString legacySettingsKey(const QString& uuid) { return QStringLiteral("key_for_%1").arg(uuid); }

private:
    QVariantMap& entries();
    bool write();

    const QString path_;
    std::optional<QVariantMap> entries_;  // loaded at first use
};
