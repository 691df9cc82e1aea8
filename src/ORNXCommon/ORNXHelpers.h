// Plain helpers for text and the standard user defaults.
#pragma once
#include <QString>
#include <QVariant>
#include <cstdint>

// Percent-encodes with the URL-query allowed set (letters, digits and -._~!$&'()*+,;=:@/?).
QString ORNXURLQueryEncode(const QString& string);
// True for an invalid value and for the null value QVariant::fromValue(nullptr).
bool ORNXIsNull(const QVariant& value);

// Reads of the standard user defaults: the stored value when any value is stored for the
// key, else the default. Integers are cut to 32 bits; a stored number reads as its text.
int32_t ORNXDefaultsGetInteger(const QString& key, int32_t defaultValue);
bool ORNXDefaultsGetBool(const QString& key, bool defaultValue);
QString ORNXDefaultsGetString(const QString& key, const QString& defaultValue);
// Store the value and write the defaults to disk at once; false when the write failed.
bool ORNXDefaultsSetInteger(const QString& key, int32_t value);
bool ORNXDefaultsSetBool(const QString& key, bool value);
bool ORNXDefaultsSetValue(const QString& key, const QVariant& value);
