// Reading and writing the keyed archive form of the media model: a property-list
// dictionary in which a missing key reads as none, 0 or NO.
#pragma once
#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <optional>

namespace ORNXArchiveCoding {

inline void putText(QVariantMap& archive, const QString& key, const std::optional<QString>& text)
{
    if (text) archive.insert(key, *text);
}

inline std::optional<QString> text(const QVariantMap& archive, const QString& key)
{
    const QVariant value = archive.value(key);
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

inline int64_t integer(const QVariantMap& archive, const QString& key)
{
    bool ok = false;
    const qlonglong value = archive.value(key).toLongLong(&ok);
    return ok ? value : 0;
}

inline uint64_t unsignedInteger(const QVariantMap& archive, const QString& key)
{
    bool ok = false;
    const qulonglong value = archive.value(key).toULongLong(&ok);
    return ok ? value : 0;
}

inline bool boolean(const QVariantMap& archive, const QString& key)
{
    return archive.value(key).toBool();
}

inline void putDate(QVariantMap& archive, const QString& key, const std::optional<QDateTime>& date)
{
    if (date && date->isValid()) archive.insert(key, *date);
}

}  // namespace ORNXArchiveCoding
