#include "tvclients/lg/LGPairingStore.h"

#include <QFileInfo>

#include "ORNXCommon/ORNXLog.h"
#include "platform/Check.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/Value.h"

namespace {
const QString kClientKey = QStringLiteral("clientKey");
const QString kPinnedKey = QStringLiteral("pinnedPublicKeySHA256");

LGPairingStore*& testStore()
{
    static LGPairingStore* store = nullptr;
    return store;
}
}  // namespace

LGPairingStore& LGPairingStore::shared()
{
    if (LGPairingStore* store = testStore()) return *store;
    static LGPairingStore store(orv::Paths::config() + QStringLiteral("/lg-pairings.plist"));
    return store;
}

void LGPairingStore::useForTesting(LGPairingStore* store)
{
    testStore() = store;
}

LGPairingStore::LGPairingStore(QString filePath) : path_(std::move(filePath)) {}

QVariantMap& LGPairingStore::entries()
{
    if (!entries_) {
        entries_.emplace();
        if (QFileInfo::exists(path_)) {
            QString error;
            const auto value = orv::Plist::readFile(path_, &error);
            if (value && value->typeId() == QMetaType::QVariantMap)
                *entries_ = value->toMap();
            else
                ORNXLog(this, QStringLiteral("ERROR: cannot read the LG pairings: %1").arg(error));
        }
    }
    return *entries_;
}

bool LGPairingStore::write()
{
    QString error;
    if (!orv::Paths::ensureDir(QFileInfo(path_).absolutePath(), /*privateMode=*/true) ||
        !orv::Plist::writeFile(path_, entries(), orv::Plist::Format::Xml,
                               QFile::ReadOwner | QFile::WriteOwner, &error)) {
        ORNXLog(this, QStringLiteral("ERROR: cannot write the LG pairings: %1").arg(error));
        return false;
    }
    return true;
}

std::optional<QString> LGPairingStore::clientKey(const QString& uuid)
{
    ORNX_DCHECK_ON_MAIN();
    if (uuid.isEmpty()) return std::nullopt;
    const QString key = entries().value(uuid).toMap().value(kClientKey).toString();
    if (!key.isEmpty()) return key;
    // A key kept in the settings by an earlier version moves here once.
    auto& settings = orv::Settings::standard();
    const QString legacy = settings.stringValue(legacySettingsKey(uuid));
    if (legacy.isEmpty()) return std::nullopt;
    QVariantMap entry = entries().value(uuid).toMap();
    entry.insert(kClientKey, legacy);
    entries().insert(uuid, entry);
    if (write()) settings.remove(legacySettingsKey(uuid));
    return legacy;
}

std::optional<QByteArray> LGPairingStore::pinnedKey(const QString& uuid)
{
    ORNX_DCHECK_ON_MAIN();
    const QByteArray pin = entries().value(uuid).toMap().value(kPinnedKey).toByteArray();
    if (pin.isEmpty()) return std::nullopt;
    return pin;
}

bool LGPairingStore::storePairing(const QString& uuid, const QString& clientKey,
                                  const QByteArray& publicKeyHash)
{
    ORNX_DCHECK_ON_MAIN();
    if (uuid.isEmpty()) return false;
    QVariantMap entry = entries().value(uuid).toMap();
    if (!clientKey.isEmpty()) entry.insert(kClientKey, clientKey);
    if (!entry.contains(kPinnedKey) && !publicKeyHash.isEmpty()) entry.insert(kPinnedKey, publicKeyHash);
    entries().insert(uuid, entry);
    return write();
}

bool LGPairingStore::removeClientKey(const QString& uuid)
{
    ORNX_DCHECK_ON_MAIN();
    orv::Settings::standard().remove(legacySettingsKey(uuid));
    QVariantMap entry = entries().value(uuid).toMap();
    if (!entry.contains(kClientKey)) return true;
    entry.remove(kClientKey);
    if (entry.isEmpty())
        entries().remove(uuid);
    else
        entries().insert(uuid, entry);
    return write();
}

bool LGPairingStore::forget(const QString& uuid)
{
    ORNX_DCHECK_ON_MAIN();
    orv::Settings::standard().remove(legacySettingsKey(uuid));
    if (!entries().remove(uuid)) return true;
    return write();
}
