#include "tvclients/roku/RokuECP.h"

#include "ORNXCommon/ORNXRegex.h"
#include "server/hls/ORNXHLSWrapperContext.h"
#include "tvclients/HLSWrapperURLProvider.h"

namespace {
QUrl strictURL(const QString& text)
{
    // Parsed as sent: the escapes built here must reach the player unchanged.
    return QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
}
}  // namespace

QUrl RokuECP::channelListURL(const QString& base)
{
    return strictURL(base + QStringLiteral("query/apps"));
}

QUrl RokuECP::installURL(const QString& host, const QString& channelID)
{
    return strictURL(QStringLiteral("http://%1:%2/install/").arg(host, QString::number(kECPPort)) +
                     escapeQueryValue(channelID));
}

QUrl RokuECP::launchURL(const QString& base, const QString& appID, const LaunchTarget& target)
{
    // The app id comes from the player's channel list: escaped, it stays one path segment.
    return strictURL(QStringLiteral("%1launch/%2?streamformat=%3&url=%4")
                         .arg(base, escapeQueryValue(appID), target.format, escapeQueryValue(target.url)));
}

RokuECP::LaunchTarget RokuECP::launchTarget(const QString& url, const std::optional<QString>& contentType)
{
    LaunchTarget target{url, QStringLiteral("ts")};
    const QString lowerURL = url.toLower();
    const QString lowerType = contentType.value_or(QString()).toLower();
    if (lowerURL.endsWith(QLatin1String(".mp4"))) {
        target.format = QStringLiteral("mp4");
    } else if (lowerURL.endsWith(QLatin1String(".m3u8")) ||
               lowerType == QLatin1String("application/vnd.apple.mpegurl") ||
               lowerType == QLatin1String("application/x-mpegurl")) {
        target.format = QStringLiteral("hls");
        target.hlsWrapper = ORNXHLSWrapperContext::create();
        target.url = HLSWrapperURLProvider::encodeToLocalURL(url, *target.hlsWrapper);
    }
    if (contentType == QLatin1String("video/mp4"))
        target.format = QStringLiteral("mp4");
    else if (contentType == QLatin1String("video/vnd.dlna.mpeg-tts"))
        target.format = QStringLiteral("ts");
    return target;
}

QString RokuECP::escapeQueryValue(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

std::optional<QString> RokuECP::appIDFromChannelList(const QByteArray& body, const QString& channelID)
{
    static const QString kIdAttribute = QStringLiteral("id=\"");
    const QStringList lines = QString::fromUtf8(body).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (ORNXRegex::findIn(channelID, line.toLower()) != true) continue;
        const qsizetype start = line.indexOf(kIdAttribute);
        if (start < 0) continue;
        const qsizetype from = start + kIdAttribute.size();
        const qsizetype end = line.indexOf(QLatin1Char('"'), from);
        if (end < 0) continue;
        const QString id = line.mid(from, end - from);
        if (!id.isEmpty()) return id;
    }
    return std::nullopt;
}
