#include "dlna/ORNXPlaybackRules.h"

#include <QUrlQuery>

#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/MediaItems/ORNXMediaType.h"
#include "ORNXModel/renderers/ORNXRendererDeviceState.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "ORNXModel/renderers/ORNXRendererSequences.h"

namespace {
bool on(const ORNXPlaybackRules::WorkaroundTest& test, const char* name)
{
    return test && test(QLatin1String(name));
}
}  // namespace

bool ORNXPlaybackRules::playsThroughOwnClient(int32_t mrType, const QString& deviceAlias)
{
    return mrType == ORNXRendererKindCast || mrType == ORNXRendererKindRoku ||
           mrType == ORNXRendererKindNativeApp || mrType == ORNXRendererKindRelay ||
           deviceAlias == QLatin1String("FireTVOON");
}

ORNXPlaybackRules::Sequence ORNXPlaybackRules::actionSequence(const SequenceInputs& in)
{
    Sequence out;
    if (playsThroughOwnClient(in.mrType, in.deviceAlias)) {
        out.words = QStringList{kPlay};
        return out;
    }
    std::optional<QStringList> chosen;
    const bool statusAsks = in.transportStatus != ORNXRendererTransportStatusOK &&
                            in.transportStatus != ORNXRendererTransportStatusMediaEnd;
    if ((in.flags & kFlagReset) || statusAsks) {
        if (in.sequences) chosen = in.sequences->resetSequence();
    } else {
        if (in.currentIsLastRequested && in.sequences)
            chosen = in.sequences->sequenceForTransitionFromMediaItem(in.currentItem, in.transportState,
                                                                      in.requestedItem);
        if (in.deviceAlias == QLatin1String("FireTV") || in.deviceAlias == QLatin1String("ANDROIDTV")) {
            QStringList words{kSetURI, kPlay};
            if (chosen) words += *chosen;
            chosen = words;
        }
        if (!chosen) {
            out.log << QStringLiteral("Will use the safest sequence.");
            if (in.sequences) chosen = in.sequences->defaultSequence();
        }
    }
    out.words = chosen.value_or(QStringList{});
    if (in.transportState == ORNXRendererTransportStateStopped ||
        in.transportState == ORNXRendererTransportStateNoMediaPresent) {
        out.log << QStringLiteral("Transport is stopped; will send Play action after action sequence");
        out.words << kPlay;
        if (on(in.workaround, "InitWithMp4") &&
            in.transportState == ORNXRendererTransportStateNoMediaPresent) {
            out.words.prepend(kSetURI);
            out.log
                << QStringLiteral("ACTION SEQUENCE for ACRyan: %1").arg(out.words.join(QLatin1String(", ")));
        }
        if (!out.words.isEmpty() && on(in.workaround, "DontStopWhenAlreadyStopped") &&
            out.words.first() == kStop) {
            out.log << QStringLiteral(
                "Omitting the initial Stop action, since the transport is already stopped");
            out.words.removeFirst();
        }
    }
    return out;
}

QString ORNXPlaybackRules::guessContentTypeFromUrl(const QUrl& url)
{
    // The extension of the absolute text's last component, query included, as a path
    // extension of the whole text reads it.
    const QString last = url.toString().section(QLatin1Char('/'), -1);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : last.mid(dot + 1);
    return extension == QLatin1String("jpg") ? QStringLiteral("image/jpeg") : QStringLiteral("video/mp4");
}

bool ORNXPlaybackRules::isHLSContentType(const QString& contentType)
{
    const QString lower = contentType.toLower();
    for (const char* type :
         {"application/vnd.apple.mpegurl", "audio/mpegurl", "application/x-mpegurl", "audio/x-mpegurl"})
        if (lower.contains(QLatin1String(type))) return true;
    return false;
}

QString ORNXPlaybackRules::rewriteURI(const std::optional<QString>& uri)
{
    if (!uri) return QStringLiteral("");
    QString working = *uri;
    const QUrl url(*uri, QUrl::StrictMode);
    if (!url.isValid() || !url.hasQuery()) return working;
    // Everything but these stays as it is in a query value.
    static const QString reserved = QStringLiteral("!*'();:@&=+$,/?%#[]\" ");
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (value.isEmpty()) continue;
        QString encoded;
        for (const QChar c : value) {
            if (!reserved.contains(c)) {
                encoded += c;
                continue;
            }
            for (const char byte : QString(c).toUtf8())
                encoded +=
                    QStringLiteral("%%1").arg(static_cast<uint8_t>(byte), 2, 16, QLatin1Char('0')).toUpper();
        }
        working.replace(value, encoded);
    }
    return working;
}

std::optional<QString> ORNXPlaybackRules::contentFeatures(const std::optional<QString>& current,
                                                          const std::optional<QString>& given,
                                                          const QString& contentType,
                                                          const std::optional<QString>& forced,
                                                          const WorkaroundTest& workaround)
{
    std::optional<QString> features = current;
    if ((!features || features->isEmpty()) && given) features = given;
    if (contentType.startsWith(QLatin1String("video/mp4")))
        features =
            on(workaround, "AlternateContentFeaturesForMP4") ? kAlternateMP4VideoFeatures : kMP4VideoFeatures;
    else if (on(workaround, "ToshibaSpecificContentFeatures") &&
             contentType.startsWith(QLatin1String("audio/mp4")))
        features = kMP4AudioFeatures;
    else if (contentType == kHLSContentType)
        features = kHLSFeatures;
    if (forced) features = forced;
    return features;
}

bool ORNXPlaybackRules::proxyNeeded(const QString& url, const ProxyInputs& in, QString* logLine)
{
    bool needed = in.deviceNeedsProxy || url.size() > in.maxURLLength;
    if (!in.supportsNativeHLS && in.contentType == kHLSContentType) needed = true;
    if ((in.appType == ORNXAppTypeYouTube && on(in.workaround, "AlwaysProxyYouTube")) ||
        (in.appType == ORNXAppTypeShoutcast && on(in.workaround, "AlwaysProxyShoutCast"))) {
        if (logLine)
            *logLine = QStringLiteral("Proxy is required for playing media item from: %1")
                           .arg(ORNXMediaItem::stringFromAppType(in.appType));
        needed = true;
    }
    return needed && !in.disableProxy;
}

QString ORNXPlaybackRules::alertSafeText(const QString& deviceText)
{
    QStringList parts = deviceText.split(QLatin1Char('|'));
    for (QString& part : parts) {
        QString clean;
        for (const QChar c : part)
            if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format) clean += c;
        if (clean.size() > kMaxAlertPartLength) clean = clean.left(kMaxAlertPartLength - 1) + QChar(0x2026);
        part = clean;
    }
    return parts.join(QLatin1Char('|'));
}
