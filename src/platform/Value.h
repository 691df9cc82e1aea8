// The dictionary, array, string, data, date and number values that pass between layers,
// with conversion to and from property lists (XML and binary) and JSON.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace orv {

using Value = QVariant;

namespace Plist {
enum class Format { Xml, Binary };
// Parses XML or binary plist data (detected from the content). nullopt on malformed input.
std::optional<Value> parse(const QByteArray& data, QString* error = nullptr);
std::optional<Value> readFile(const QString& path, QString* error = nullptr);
// Dictionaries become QVariantMap, arrays QVariantList, strings QString, data QByteArray,
// dates QDateTime (UTC), integers qint64/quint64, reals double, booleans bool.
// Returns empty data when the value holds anything without a property-list form (an
// invalid or null QVariant, an unknown type, a date outside 1901..2038).
QByteArray serialize(const Value& value, Format format);
// Writes atomically (temporary file and rename) with the given permissions.
bool writeFile(const QString& path, const Value& value, Format format,
               QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner, QString* error = nullptr);
}  // namespace Plist

// Writes `data` to `path` through a temporary file in the same folder (created 0600), sets
// `perms`, flushes it to disk and renames it over `path`: readers see the old or the new file.
bool writeFileAtomically(const QString& path, const QByteArray& data,
                         QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner,
                         QString* error = nullptr);

namespace Json {
std::optional<Value> parse(const QByteArray& data, QString* error = nullptr);
QByteArray serialize(const Value& value, bool compact = true);
}  // namespace Json

}  // namespace orv
