#include "app/core/UpdateFeed.h"

#include <QStringList>
#include <QXmlStreamReader>

#include "ORNXCommon/ORNXLog.h"
#include "app/core/AppDelegate.h"
#include "app/core/ServiceRequest.h"

namespace {
const QString kSparkleNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

bool isWebPage(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}
}  // namespace

bool UpdateFeed::isConfigured()
{
    return !ServiceRequest::endpoint(kFeedURLSetting).isEmpty();
}

bool UpdateFeed::isNewer(const QString& candidate, const QString& current)
{
    const QStringList a = candidate.split(QLatin1Char('.'));
    const QStringList b = current.split(QLatin1Char('.'));
    for (int i = 0; i < std::max(a.size(), b.size()); ++i) {
        const int x = i < a.size() ? a[i].toInt() : 0;
        const int y = i < b.size() ? b[i].toInt() : 0;
        if (x != y) return x > y;
    }
    return false;
}

std::optional<UpdateFeed::Release> UpdateFeed::newestRelease(const QByteArray& appcast)
{
    QXmlStreamReader xml(appcast);  // entities are not expanded; no DTD is fetched
    std::optional<Release> newest;
    Release item;
    bool inItem = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("item")) {
                inItem = true;
                item = Release();
            } else if (inItem && name == QLatin1String("link")) {
                item.page = QUrl(xml.readElementText().trimmed());
            } else if (inItem && name == QLatin1String("shortVersionString") &&
                       xml.namespaceUri() == kSparkleNamespace) {
                item.version = xml.readElementText().trimmed();
            } else if (inItem && name == QLatin1String("enclosure") && item.version.isEmpty()) {
                const auto attributes = xml.attributes();
                item.version =
                    attributes.value(kSparkleNamespace, QStringLiteral("shortVersionString")).toString();
                if (item.version.isEmpty())
                    item.version = attributes.value(kSparkleNamespace, QStringLiteral("version")).toString();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("item")) {
            inItem = false;
            if (!item.version.isEmpty() && isWebPage(item.page) &&
                (!newest || isNewer(item.version, newest->version)))
                newest = item;
        }
    }
    if (xml.hasError()) {
        ORNXLogClass("AppDelegate", QStringLiteral("Cannot read the app cast: %1").arg(xml.errorString()));
        return std::nullopt;
    }
    return newest;
}

void UpdateFeed::check(std::function<void(std::optional<Release>, bool failed)> done)
{
    const QUrl feed = ServiceRequest::endpoint(kFeedURLSetting);
    const bool started =
        ServiceRequest::start(feed, "GET", {}, {}, [feed, done](const ORNXFetchResult& result) {
            if (!result.isSuccess()) {
                ORNXLogClass("AppDelegate",
                             QStringLiteral("Cannot retrieve the app cast file with HTTPS: \"%1\"")
                                 .arg(feed.toString()));
                return done(std::nullopt, true);
            }
            ORNXLogClass("AppDelegate",
                         QStringLiteral("Verified HTTPS app cast URL: \"%1\"").arg(feed.toString()));
            auto newest = newestRelease(result.body);
            if (newest && !isNewer(newest->version, AppDelegate::applicationVersion())) newest.reset();
            done(newest, false);
        });
    if (!started) done(std::nullopt, true);
}
