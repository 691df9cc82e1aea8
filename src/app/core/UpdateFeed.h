// The update feed: an appcast (RSS with the "sparkle" version attributes) at the https
// address of the "ORNXUpdateFeedURL" setting; empty switches update checks off. A check only
// reads the feed and reports the newest version and its web page; nothing is downloaded or
// run, the user follows the link in the browser.
#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class UpdateFeed {
public:
    static constexpr const char* kFeedURLSetting = "ORNXUpdateFeedURL";

    struct Release {
        QString version;  // shown to the user ("2.4")
        QUrl page;        // http(s) page of the release
    };

    // Whether a feed is configured (the menu entry is shown only then).
    static bool isConfigured();
    // The newest release of the appcast that has a web page, or nullopt.
    static std::optional<Release> newestRelease(const QByteArray& appcast);
    // Whether dotted version `candidate` is later than `current` ("2.10" > "2.9").
    static bool isNewer(const QString& candidate, const QString& current);
    // Reads the feed; `done` gets a newer release than the running one, nullopt when there is
    // none, and `failed` true when the feed could not be read. Main thread.
    static void check(std::function<void(std::optional<Release>, bool failed)> done);
};
