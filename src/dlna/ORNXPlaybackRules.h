// The decisions the playback task takes before it talks to a device, as plain functions of
// their inputs: which action words it performs, how the URL and its content type are
// announced, whether the URL goes through the media proxy, and how a device's own error
// text is made fit for an alert.
#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <optional>

class ORNXMediaItem;
class ORNXRendererSequences;

class ORNXPlaybackRules {
public:
    // Action words of a sequence.
    static inline const QString kStop = QStringLiteral("Stop");
    static inline const QString kReset = QStringLiteral("Reset");
    static inline const QString kSetURI = QStringLiteral("SetURI");
    static inline const QString kPlay = QStringLiteral("Play");

    // Request flags of a playback request.
    static constexpr uint32_t kFlagPlay = 1;
    static constexpr uint32_t kFlagNoMetadata = 2;
    static constexpr uint32_t kFlagForced = 4;
    static constexpr uint32_t kFlagReset = 8;
    static constexpr uint32_t kFlagLocalNetwork = 16;

    // The fourth protocolInfo field announced for the kinds of content the task recognises.
    static inline const QString kHLSFeatures = QStringLiteral(
        "DLNA.ORG_PN=HLS;DLNA.ORG_OP=10;DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01500000000000000000000000000000");
    static inline const QString kMP4VideoFeatures = QStringLiteral(
        "DLNA.ORG_PN=MPEG4_P2_SP_AAC;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS="
        "01500000000000000000000000000000");
    static inline const QString kAlternateMP4VideoFeatures = QStringLiteral(
        "DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000");
    static inline const QString kMP4AudioFeatures = QStringLiteral(
        "DLNA.ORG_PN=AAC_ISO_320;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000");
    static inline const QString kHLSContentType = QStringLiteral("application/vnd.apple.mpegurl");
    static inline const QString kTransportStreamContentType = QStringLiteral("video/vnd.dlna.mpeg-tts");

    // A device text in an alert is cut to this many characters per part: enough for any
    // real message, short enough that a hostile device cannot fill the screen.
    static constexpr int kMaxAlertPartLength = 200;

    using WorkaroundTest = std::function<bool(const QString& name)>;

    // The words to perform for a play request, with the log lines of the choice.
    struct SequenceInputs {
        int32_t mrType = 0;
        QString deviceAlias;
        uint32_t flags = 0;
        int32_t transportState = 0;
        int32_t transportStatus = 0;
        // The renderer's current item is the item it was last asked to play.
        bool currentIsLastRequested = true;
        const ORNXRendererSequences* sequences = nullptr;
        const ORNXMediaItem* currentItem = nullptr;
        const ORNXMediaItem* requestedItem = nullptr;
        WorkaroundTest workaround;
    };
    struct Sequence {
        QStringList words;
        QStringList log;
    };
    static Sequence actionSequence(const SequenceInputs& in);

    // Cast devices, Roku players, receiver apps and relay players (and the Fire TV receiver
    // alias) play through their own clients: the sequence is "Play" alone.
    static bool playsThroughOwnClient(int32_t mrType, const QString& deviceAlias);

    // "image/jpeg" when the URL's path extension is exactly "jpg", else "video/mp4".
    static QString guessContentTypeFromUrl(const QUrl& url);
    // Any of the HLS playlist MIME types, in any case, anywhere in the text.
    static bool isHLSContentType(const QString& contentType);
    // The URL with each query value percent-encoded wherever it occurs ("" for none).
    static QString rewriteURI(const std::optional<QString>& uri);

    // The fourth protocolInfo field of the main resource after the content type is known.
    static std::optional<QString> contentFeatures(const std::optional<QString>& current,
                                                  const std::optional<QString>& given,
                                                  const QString& contentType,
                                                  const std::optional<QString>& forced,
                                                  const WorkaroundTest& workaround);

    // Whether the URL must go through the media proxy.
    struct ProxyInputs {
        bool deviceNeedsProxy = false;
        int32_t maxURLLength = 0;
        bool supportsNativeHLS = false;
        QString contentType;
        int32_t appType = 0;
        bool disableProxy = false;
        WorkaroundTest workaround;
    };
    // Also the log line naming the app type that asked for the proxy, when one did.
    static bool proxyNeeded(const QString& url, const ProxyInputs& in, QString* logLine = nullptr);

    // A text a device sent, fit for an alert: control characters removed, each of the
    // "title|message" parts cut to kMaxAlertPartLength.
    static QString alertSafeText(const QString& deviceText);
};
