#include "tvclients/roku/RokuStatusLineReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ORNXCommon/ORNXLog.h"

namespace {
// Shorter lines (after trimming) are keep-alives or empty arrays, not status lines.
constexpr qsizetype kMinStatusLineLength = 7;

std::optional<float> seconds(const QJsonObject& object, const char* key)
{
    const auto value = object.value(QLatin1String(key));
    if (value.isUndefined()) return 0.0f;
    if (value.isDouble()) return float(value.toDouble());
    if (value.isString()) return value.toString().toFloat();
    return std::nullopt;
}
}  // namespace

std::vector<QVariantMap> RokuStatusLineReader::feed(const QByteArray& bytes)
{
    std::vector<QVariantMap> infos;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', from);
        const QByteArray piece = bytes.mid(from, end < 0 ? -1 : end - from);
        from = end < 0 ? bytes.size() : end + 1;
        if (!discarding_) partial_ += piece;
        if (partial_.size() > kMaxLineBytes) {
            if (!discarding_)
                ORNXLogClass("RokuDevice", QStringLiteral("RKF : Status line too long, dropped"));
            partial_.clear();
            discarding_ = true;
        }
        if (end < 0) break;  // the rest of the line comes with the next read
        if (!discarding_)
            if (auto info = parseLine(partial_)) infos.push_back(std::move(*info));
        partial_.clear();
        discarding_ = false;
    }
    return infos;
}

std::optional<QVariantMap> RokuStatusLineReader::parseLine(const QByteArray& line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.size() < kMinStatusLineLength) return std::nullopt;
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(trimmed, &error);
    if (error.error != QJsonParseError::NoError) {
        ORNXLogClass("RokuDevice", QStringLiteral("RKF : Error parsing JSON: %1").arg(error.errorString()));
        return std::nullopt;
    }
    QJsonObject object;
    if (document.isObject()) {
        object = document.object();
    } else if (document.isArray() && !document.array().isEmpty() && document.array().first().isObject()) {
        object = document.array().first().toObject();
    } else {
        ORNXLogClass("RokuDevice",
                     QStringLiteral("RKF : Exception : %1").arg(QStringLiteral("status line is no object")));
        return std::nullopt;
    }
    const auto position = seconds(object, "position");
    const auto duration = seconds(object, "duration");
    if (!position || !duration) {
        ORNXLogClass(
            "RokuDevice",
            QStringLiteral("RKF : Exception : %1").arg(QStringLiteral("position or duration is no number")));
        return std::nullopt;
    }
    QVariantMap info;
    if (object.contains(QLatin1String("status")))
        info.insert(QStringLiteral("status"), object.value(QLatin1String("status")).toVariant());
    if (object.contains(QLatin1String("session")))
        info.insert(QStringLiteral("session"), object.value(QLatin1String("session")).toVariant());
    info.insert(QStringLiteral("position"), QVariant::fromValue(*position));
    info.insert(QStringLiteral("duration"), QVariant::fromValue(*duration));
    return info;
}
