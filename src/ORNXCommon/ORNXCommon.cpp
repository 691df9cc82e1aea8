#include "ORNXCommon/ORNXCommon.h"

#include <sys/utsname.h>

#include <QFile>
#include <QHash>
#include <QLocale>
#include <cmath>
#include <limits>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "platform/Installed.h"
#include "platform/Paths.h"

namespace {

struct MimeEntry {
    const char* ending;
    const char* mimeType;
};

// Tested in this order on the lower-cased path.
constexpr MimeEntry kMimeTable[] = {
    {".jpg", "image/jpeg"},      {".png", "image/png"}, {".mp3", "audio/mpeg"},
    {".m4a", "audio/mp4a-latm"}, {".m4v", "video/mp4"}, {".mp4", "video/mp4"},
    {".mov", "video/quicktime"}, {".avi", "video/avi"}, {".mkv", "video/x-matroska"},
    {".wmv", "video/x-ms-wmv"},
};

// Size prefixes by number of divisions by 1024.
constexpr const char* kSizePrefixes[] = {"", "K", "M", "G", "T", "P", "E", "Z", "Y"};

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

bool ORNXCommon::EnvironmentVariableEnabled(const char* name)
{
    if (!name || !qEnvironmentVariableIsSet(name)) return false;
    const QByteArray value = qgetenv(name);
    return value == "1" || value == "YES";
}

QString ORNXCommon::GetMIMETypeForFileAtPath(const QString& path)
{
    const QString lower = path.toLower();
    for (const MimeEntry& entry : kMimeTable) {
        if (lower.endsWith(QLatin1String(entry.ending))) return QString::fromLatin1(entry.mimeType);
    }
    return QStringLiteral("application/octet-stream");
}

QString ORNXCommon::dateAsString(const QDateTime& date)
{
    // QLocale formatting is reentrant, so one locale value serves every thread.
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale.toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
}

void ORNXCommon::logDataContents(const QByteArray& data, const QString& prefix)
{
    ORNXLogClass("ORNXCommon",
                 ORNXLogText::lines(QStringList{prefix} + QString::fromUtf8(data).split(QLatin1Char('\n'))));
}

void ORNXCommon::showAlertWithType(int32_t type, const QString& title, const QString& message, const void*,
                                   const QString&, const QStringList&)
{
    const std::shared_ptr<OrvantideDelegate> delegate = ORNXSDKFacade::hostDelegate();
    if (!delegate) return;
    if (delegate->showSDKAlertForType(type).value_or(false)) return;
    delegate->alertFromSDK(title, message, type);
}

QString ORNXCommon::GetFormattedTimeInterval(double seconds)
{
    QString sign;
    if (std::isnan(seconds)) seconds = 0;
    if (seconds < 0) {
        sign = QStringLiteral("-");
        seconds = -seconds;
    }
    const qint64 s = seconds >= double(std::numeric_limits<int32_t>::max())
                         ? std::numeric_limits<int32_t>::max()
                         : qint64(seconds);
    if (seconds < 60) return sign + QStringLiteral("0:") + twoDigits(s);
    if (seconds < 3600) return QStringLiteral("%1%2:%3").arg(sign).arg(s / 60).arg(twoDigits(s % 60));
    if (seconds < 86400)
        return QStringLiteral("%1%2:%3:%4")
            .arg(sign)
            .arg(s / 3600)
            .arg(twoDigits((s % 3600) / 60), twoDigits(s % 60));
    return QStringLiteral("%1%2d %3:%4:%5")
        .arg(sign)
        .arg(s / 86400)
        .arg((s % 86400) / 3600)
        .arg(twoDigits((s % 3600) / 60), twoDigits(s % 60));
}

double ORNXCommon::GetTimeIntervalFromFormattedString(const QString& text)
{
    qint64 parts[3] = {0, 0, 0};
    qsizetype pos = 0;
    for (qint64& part : parts) {
        while (pos < text.size() && (text[pos] == QLatin1Char(':') || text[pos].isSpace())) ++pos;
        bool negative = false;
        if (pos < text.size() && (text[pos] == QLatin1Char('-') || text[pos] == QLatin1Char('+')))
            negative = text[pos++] == QLatin1Char('-');
        const qsizetype digitsStart = pos;
        qint64 value = 0;
        while (pos < text.size() && text[pos].isDigit() && text[pos].unicode() < 128) {
            // Clamped like a 32-bit scan: an absurd field must not overflow.
            value = std::min<qint64>(value * 10 + (text[pos].unicode() - '0'),
                                     std::numeric_limits<int32_t>::max());
            ++pos;
        }
        if (pos == digitsStart) return 0;
        part = negative ? -value : value;
    }
    return double(parts[2]) + double(parts[1]) * 60 + double(parts[0]) * 3600;
}

QString ORNXCommon::DurationString(quint64 seconds, int format, const QString& prefix)
{
    const quint64 hours = seconds / 3600;
    const quint64 minutes = (seconds % 3600) / 60;
    const quint64 rest = seconds % 60;
    if (format == 0) {
        if (hours)
            return QStringLiteral("%1:%2:%3")
                .arg(hours)
                .arg(twoDigits(qint64(minutes)), twoDigits(qint64(rest)));
        return QStringLiteral("%1:%2").arg(minutes).arg(twoDigits(qint64(rest)));
    }
    if (hours)
        return QStringLiteral("%1%2 h. %3 min. %4 sec.")
            .arg(prefix, QString::number(hours), QString::number(minutes), QString::number(rest));
    if (minutes)
        return QStringLiteral("%1%2 min. %3 sec.")
            .arg(prefix, QString::number(minutes), QString::number(rest));
    return QStringLiteral("%1%2 sec.").arg(prefix, QString::number(rest));
}

QString ORNXCommon::BitsBytesToHumanReadable(qint64 count, const QString& unit)
{
    double value = double(count);
    size_t divisions = 0;
    while (value >= 1024 && divisions + 1 < std::size(kSizePrefixes)) {
        value /= 1024;
        ++divisions;
    }
    return QStringLiteral("%1%2%3").arg(value, 0, 'f', 2).arg(QLatin1String(kSizePrefixes[divisions]), unit);
}

QString ORNXCommon::htmlStringForTemplateWithName(const QString& name)
{
    QFile file(orv::Paths::bundle() + QLatin1Char('/') + name + QStringLiteral(".html"));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

QString ORNXCommon::htmlWithContent(const QString& content)
{
    const QString base = htmlStringForTemplateWithName(QStringLiteral("base"));
    if (base.isNull()) return QString();
    // The template is a format with one "%@"; "%%" stands for a percent sign.
    QString out;
    bool placed = false;
    for (qsizetype i = 0; i < base.size(); ++i) {
        if (base[i] == QLatin1Char('%') && i + 1 < base.size()) {
            if (base[i + 1] == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if (base[i + 1] == QLatin1Char('@') && !placed) {
                out += content;
                placed = true;
                ++i;
                continue;
            }
        }
        out += base[i];
    }
    return out;
}

QString ORNXCommon::GetDeviceIdentifier()
{
    struct utsname name {};
    if (uname(&name) != 0) return QString();
    return QString::fromLatin1(name.machine);
}

QString ORNXCommon::deviceNameForIdentifier(const QString& identifier)
{
    static const QHash<QString, QString> kNames = {
        {QStringLiteral("iPhone1,1"), QStringLiteral("iPhone")},
        {QStringLiteral("iPhone1,2"), QStringLiteral("iPhone 3G")},
        {QStringLiteral("iPhone2,1"), QStringLiteral("iPhone 3GS")},
        {QStringLiteral("iPhone3,1"), QStringLiteral("iPhone 4")},
        {QStringLiteral("iPhone4,1"), QStringLiteral("iPhone 4s")},
        {QStringLiteral("iPad1,1"), QStringLiteral("iPad")},
        {QStringLiteral("iPad2,1"), QStringLiteral("iPad 2")},
        {QStringLiteral("iPad2,2"), QStringLiteral("iPad 2")},
        {QStringLiteral("iPad3,1"), QStringLiteral("iPad")},
        {QStringLiteral("iPad3,2"), QStringLiteral("iPad")},
        {QStringLiteral("iPad3,3"), QStringLiteral("iPad")},
        {QStringLiteral("iPod1,1"), QStringLiteral("iPod Touch (1st generation)")},
        {QStringLiteral("iPod2,1"), QStringLiteral("iPod Touch (2nd generation)")},
        {QStringLiteral("iPod3,1"), QStringLiteral("iPod Touch (3rd generation)")},
        {QStringLiteral("iPod4,1"), QStringLiteral("iPod Touch (4th generation)")},
        {QStringLiteral("i386"), QStringLiteral("iPhone Simulator")},
    };
    return kNames.value(identifier, identifier);
}

QString ORNXCommon::GetDeviceName()
{
    return deviceNameForIdentifier(GetDeviceIdentifier());
}

QString ORNXCommon::GetShortDeviceName()
{
    return QStringLiteral("iPad");
}

QString ORNXCommon::GetDeviceInfo()
{
    return QString();
}

QString ORNXCommon::GetAppDocumentsDirectory()
{
    return orv::Paths::documents();
}

QString ORNXCommon::documentsDirectoryPath()
{
    static const QString path = orv::Paths::documents();
    return path;
}

QString ORNXCommon::shortRendererName(const QString& friendlyName)
{
    qsizetype end = 0;
    while (end < friendlyName.size() && friendlyName[end] != QLatin1Char(' ') &&
           friendlyName[end] != QLatin1Char(':') && friendlyName[end] != QLatin1Char(';'))
        ++end;
    return end == 0 ? QString() : friendlyName.left(end);
}

namespace {
using RendererNameSlot = orv::Installed<ORNXCommon::CurrentRendererNameProvider, ORNXCommon>;
}  // namespace

void ORNXCommon::setCurrentRendererNameProvider(CurrentRendererNameProvider provider)
{
    RendererNameSlot::set(std::move(provider));
}

QString ORNXCommon::GetShortRendererName()
{
    // Called unlocked: the provider takes the registry's own lock.
    const CurrentRendererNameProvider provider = RendererNameSlot::get();
    if (!provider) return QString();
    return shortRendererName(provider());
}
