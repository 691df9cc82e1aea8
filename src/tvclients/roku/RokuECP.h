// The Roku External Control Protocol requests and the reading of their answers: the channel
// list, the install and launch URLs, the stream-format rule and the escaping of the stream URL.
#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class ORNXHLSWrapperContext;

class RokuECP {
public:
    // The ECP port of every Roku player.
    static constexpr int kECPPort = 8060;

    struct LaunchTarget {
        QString url;     // the stream URL to hand over (the HLS wrapper URL for HLS)
        QString format;  // "ts", "mp4" or "hls"
        // The wrapper URL works while this is held: the device keeps it for the playback.
        std::shared_ptr<ORNXHLSWrapperContext> hlsWrapper = nullptr;
    };

    // `base` followed by "query/apps".
    static QUrl channelListURL(const QString& base);
    // "http://<host>:8060/install/<channel id>".
    static QUrl installURL(const QString& host, const QString& channelID);
    // "<base>launch/<appID>?streamformat=<format>&url=<escaped stream URL>".
    static QUrl launchURL(const QString& base, const QString& appID, const LaunchTarget& target);

    // The format the receiver channel plays `url` as, and the URL it gets: by the URL's end
    // (".mp4", ".m3u8") and the HLS content types, then by the content types "video/mp4" and
    // "video/vnd.dlna.mpeg-tts", which win. An HLS URL goes through the local HLS wrapper.
    static LaunchTarget launchTarget(const QString& url, const std::optional<QString>& contentType);
    // Every character but letters, digits, "-", ".", "_" and "~" percent-encoded (UTF-8).
    static QString escapeQueryValue(const QString& text);
    // The id="..." of the first channel-list line that mentions `channelID` (a pattern,
    // matched against the lowercased line), or nothing.
    static std::optional<QString> appIDFromChannelList(const QByteArray& body, const QString& channelID);
};
