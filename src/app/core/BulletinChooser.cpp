#include "app/core/BulletinChooser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTimeZone>
#include <QUrlQuery>
#include <algorithm>
#include <limits>

#include "ORNXCommon/ORNXLog.h"

namespace {
// Each caller keeps its own log budget.
void log(const QString& text, ORNXLogSite site = ORNXLogSite::current())
{
    ORNXLogClass("BulletinVC", text, false, site);
}

// Midnight (local time) at the start of the day written "yyyy-MM-dd", or an invalid date.
QDateTime startOfDay(const QVariant& value, const QTimeZone& zone)
{
    if (value.typeId() != QMetaType::QString) return QDateTime();
    const QDate date = QDate::fromString(value.toString(), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) return QDateTime();
    return date.startOfDay(zone);
}

double priorityOf(const QVariantMap& bulletin)
{
    const QVariant priority = bulletin.value(QStringLiteral("priority"));
    bool ok = false;
    const double value = priority.toDouble(&ok);
    const bool isNumber = priority.typeId() == QMetaType::Double || priority.typeId() == QMetaType::Int ||
                          priority.typeId() == QMetaType::LongLong;
    return ok && isNumber ? value : std::numeric_limits<double>::infinity();
}
}  // namespace

bool BulletinChooser::isDue(const std::optional<QDateTime>& lastShown, const QDateTime& now)
{
    if (!lastShown || !lastShown->isValid()) return true;
    return lastShown->secsTo(now) >= kShowIntervalSeconds;
}

QUrl BulletinChooser::downloadURL(const QUrl& listURL, const QDateTime& now)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    QUrl url = listURL;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("nocache"), QString::number(reference.secsTo(now)));
    url.setQuery(query);
    return url;
}

bool BulletinChooser::isCurrentAppWithinBundleIDs(const QVariant& bundleIDs, const QString& bundleIdentifier)
{
    if (!bundleIDs.isValid()) return true;
    if (bundleIDs.typeId() != QMetaType::QVariantList) return false;
    for (const QVariant& id : bundleIDs.toList())
        if (id.typeId() == QMetaType::QString && id.toString() == bundleIdentifier) return true;
    return false;
}

bool BulletinChooser::isCurrentOSVersionSince(const QVariant& minVersion, const std::vector<int>& osVersion)
{
    if (!minVersion.isValid()) return true;
    if (minVersion.typeId() != QMetaType::QString) return false;
    const QStringList parts = minVersion.toString().split(QLatin1Char('.'));
    if (parts.size() != 2 && parts.size() != 3) return true;  // no version to compare with
    for (int i = 0; i < parts.size(); ++i) {
        const int wanted = parts[i].toInt();
        const int have = i < static_cast<int>(osVersion.size()) ? osVersion[static_cast<size_t>(i)] : 0;
        if (have != wanted) return have > wanted;
    }
    return true;
}

bool BulletinChooser::isCurrentDateWithinRange(const QVariant& from, const QVariant& to, const QDateTime& now)
{
    const QTimeZone zone = now.timeZone();
    const QDateTime start = startOfDay(from, zone);
    if (start.isValid() && start > now) return false;
    const QDateTime end = startOfDay(to, zone);
    return !end.isValid() || end > now;
}

bool BulletinChooser::isBulletinAlreadyShown(const QVariantMap& bulletin, const QVariantList& alreadyShown)
{
    const QVariant id = bulletin.value(QStringLiteral("bulletinID"));
    return id.isValid() && alreadyShown.contains(id);
}

std::optional<QVariantMap> BulletinChooser::bulletinToShow(const QByteArray& json, const Context& context)
{
    if (json.isNull()) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        log(QStringLiteral("Failed to get or parse the JSON bulletin. Parse error: %1")
                .arg(error.errorString()));
        return std::nullopt;
    }
    if (!document.isObject()) {
        log(QStringLiteral("ERROR: The bulletin JSON is not an object"));
        return std::nullopt;
    }
    const QVariant list = document.object().toVariantMap().value(QStringLiteral("bulletins"));
    if (!list.isValid()) {
        log(QStringLiteral("ERROR: No root object in the bulletin JSON"));
        return std::nullopt;
    }
    if (list.typeId() != QMetaType::QVariantList) {
        log(QStringLiteral("ERROR: The bulletins of the bulletin JSON are not a list"));
        return std::nullopt;
    }
    std::vector<QVariantMap> kept;
    for (const QVariant& entry : list.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap bulletin = entry.toMap();
        if (!isCurrentAppWithinBundleIDs(bulletin.value(QStringLiteral("bundle_ids")),
                                         context.bundleIdentifier))
            continue;
        if (!isCurrentOSVersionSince(bulletin.value(QStringLiteral("minOSversion")), context.osVersion))
            continue;
        if (!isCurrentDateWithinRange(bulletin.value(QStringLiteral("from")),
                                      bulletin.value(QStringLiteral("to")), context.now))
            continue;
        if (bulletin.value(QStringLiteral("show_once")).toBool() &&
            isBulletinAlreadyShown(bulletin, context.alreadyShown))
            continue;
        kept.push_back(bulletin);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return priorityOf(a) < priorityOf(b);
    });
    if (kept.empty()) return std::nullopt;
    return kept.front();
}

QUrl BulletinChooser::urlToShow(const QVariantMap& bulletin, const QStringList& preferredLanguages)
{
    QUrl result;
    const QVariant sources = bulletin.value(QStringLiteral("sources"));
    if (sources.typeId() != QMetaType::QVariantList) return result;
    for (const QVariant& entry : sources.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap source = entry.toMap();
        const QVariant location = source.value(QStringLiteral("location"));
        const QUrl url = location.typeId() == QMetaType::QString ? QUrl(location.toString()) : QUrl();
        const QVariant language = source.value(QStringLiteral("language"));
        if (language.isValid()) {
            const QString wanted = language.toString().toUpper();
            for (const QString& preferred : preferredLanguages) {
                if (preferred.toUpper().startsWith(wanted)) {
                    if (url.isValid() && !url.isEmpty()) result = url;
                    break;
                }
            }
        } else if (result.isEmpty() && url.isValid()) {
            result = url;
        }
    }
    return result;
}
