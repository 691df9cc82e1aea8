// The dictionary, array, string, data, date and number values that pass between layers,
// with conversion to and from property lists (XML and binary) and JSON.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

using Value = QVariant;

namespace Plist {
enum class Format { Xml, Binary };
// Parses XML or binary plist data (detected from the content). nullopt on malformed input.
std::optional<Value> parse(const QByteArray& data, QString* error = nullptr);
std::optional<Value> readFile(const QString& path, QString* error = nullptr);
// Dictionaries become QVariantMap, arrays QVariantList, strings QString, data QByteArray,
// dates QDateTime (UTC), integers qint64/quint64, reals double, booleans bool.
QByteArray serialize(const Value& value, Format format);
// Writes atomically (temporary file and rename) with the given permissions.
bool writeFile(const QString& path, const Value& value, Format format,
               QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner, QString* error = nullptr);
}

namespace Json {
std::optional<Value> parse(const QByteArray& data, QString* error = nullptr);
QByteArray serialize(const Value& value, bool compact = true);
}
