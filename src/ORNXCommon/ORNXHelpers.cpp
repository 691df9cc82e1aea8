#include "ORNXCommon/ORNXHelpers.h"

#include <QUrl>

#include "platform/Settings.h"

namespace {

// Besides the unreserved characters, what a URL query may hold unescaped.
constexpr char kQueryAllowedPunctuation[] = "!$&'()*+,;=:@/?";

}  // namespace

QString ORNXURLQueryEncode(const QString& string)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(string, QByteArray(kQueryAllowedPunctuation)));
}

bool ORNXIsNull(const QVariant& value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

int32_t ORNXDefaultsGetInteger(const QString& key, int32_t defaultValue)
{
    orv::Settings& defaults = orv::Settings::standard();
    return defaults.contains(key) ? int32_t(defaults.integerValue(key)) : defaultValue;
}

bool ORNXDefaultsGetBool(const QString& key, bool defaultValue)
{
    orv::Settings& defaults = orv::Settings::standard();
    return defaults.contains(key) ? defaults.boolValue(key) : defaultValue;
}

QString ORNXDefaultsGetString(const QString& key, const QString& defaultValue)
{
    orv::Settings& defaults = orv::Settings::standard();
    if (!defaults.contains(key)) return defaultValue;
    const QVariant value = defaults.value(key);
    switch (value.typeId()) {
        case QMetaType::QString:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return value.toString();
        case QMetaType::Bool:
            return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        default:
            return defaultValue;
    }
}

bool ORNXDefaultsSetInteger(const QString& key, int32_t value)
{
    return ORNXDefaultsSetValue(key, value);
}

bool ORNXDefaultsSetBool(const QString& key, bool value)
{
    return ORNXDefaultsSetValue(key, value);
}

bool ORNXDefaultsSetValue(const QString& key, const QVariant& value)
{
    orv::Settings& defaults = orv::Settings::standard();
    defaults.setValue(key, value);
    return defaults.synchronize();
}
