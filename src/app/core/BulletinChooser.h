// The choice of the news bulletin: whether the list is due again, which bulletin of a
// downloaded list qualifies for this installation now, and which page of it suits the
// user's languages. Pure: the caller supplies the clock, the system and the bookkeeping.
//
// The list is a JSON object {"bulletins": [...]}; each bulletin may name the applications
// ("bundle_ids"), the oldest system version ("minOSversion"), a date range ("from" included,
// "to" excluded, local days), "show_once", a "priority" (lower first; none: after every
// numbered one) and its pages by language ("sources": [{"language", "location"}]).
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <optional>
#include <vector>

class BulletinChooser {
public:
    // The list is fetched again only a day after a bulletin was last shown.
    static constexpr qint64 kShowIntervalSeconds = 86'400;

    struct Context {
        QString bundleIdentifier;
        std::vector<int> osVersion;  // major, minor, patch
        QDateTime now;
        QVariantList alreadyShown;  // "bulletinID" values of show-once bulletins already shown
    };

    // Whether the list is to be downloaded now.
    static bool isDue(const std::optional<QDateTime>& lastShown, const QDateTime& now);
    // The list's URL with the cache-busting query ("?nocache=<seconds since 2001-01-01 UTC>").
    static QUrl downloadURL(const QUrl& listURL, const QDateTime& now);
    // The bulletin to show, or nullopt (a list that is not as described is logged and refused).
    static std::optional<QVariantMap> bulletinToShow(const QByteArray& json, const Context& context);
    // Its page for the user's preferred languages (in the system's order), or an empty URL.
    static QUrl urlToShow(const QVariantMap& bulletin, const QStringList& preferredLanguages);

    // The single tests, as the choice applies them.
    static bool isCurrentAppWithinBundleIDs(const QVariant& bundleIDs, const QString& bundleIdentifier);
    static bool isCurrentOSVersionSince(const QVariant& minVersion, const std::vector<int>& osVersion);
    static bool isCurrentDateWithinRange(const QVariant& from, const QVariant& to, const QDateTime& now);
    static bool isBulletinAlreadyShown(const QVariantMap& bulletin, const QVariantList& alreadyShown);
};
