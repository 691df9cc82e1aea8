#include "app/core/CodecSupportRules.h"

#include <array>

#include "ORNXCommon/ORNXLog.h"
#include "app/core/MediaCodec.h"

namespace {
using Outcome = CodecSupportRules::Outcome;
using Family = CodecSupportRules::Family;

struct Row {
    Outcome other;
    Outcome lgWithoutWebOS;
    Outcome lgWithWebOS;
};

// Indexed by the codec code; codes past the end are rejected.
constexpr std::array<Row, MediaCodecAMR> kTable{{
    {Outcome::Rejected, Outcome::Rejected, Outcome::Rejected},                          // unknown
    {Outcome::SamsungOrLG, Outcome::SamsungOrLG, Outcome::SamsungOrLG},                 // H.263
    {Outcome::Yes, Outcome::Yes, Outcome::Yes},                                         // H.264
    {Outcome::Samsung, Outcome::Samsung, Outcome::Samsung},                             // HEVC
    {Outcome::SamsungOrLG, Outcome::SamsungOrLG, Outcome::SamsungOrLG},                 // MPEG-1
    {Outcome::SamsungOrLG, Outcome::SamsungOrLG, Outcome::SamsungOrLG},                 // MPEG-2
    {Outcome::NotCastOrArcelik, Outcome::NotCastOrArcelik, Outcome::NotCastOrArcelik},  // MPEG-4
    {Outcome::Samsung, Outcome::Samsung, Outcome::Samsung},                             // VP6
    {Outcome::Samsung, Outcome::Yes, Outcome::Samsung},                                 // VP8
    {Outcome::Samsung, Outcome::Samsung, Outcome::Samsung},                             // VP9
    {Outcome::SamsungOrLG, Outcome::SamsungOrLG, Outcome::SamsungOrLG},                 // VC-1
    {Outcome::Rejected, Outcome::Yes, Outcome::Rejected},                               // MS MPEG-4 v3
    {Outcome::Rejected, Outcome::Rejected, Outcome::WebOS},                             // RealVideo 4
    {Outcome::Yes, Outcome::Yes, Outcome::Yes},                                         // AAC
    {Outcome::Yes, Outcome::Yes, Outcome::Yes},                                         // MP3
    {Outcome::NotCast, Outcome::NotCast, Outcome::NotCast},                             // AC-3
    {Outcome::SamsungOrLG, Outcome::SamsungOrLG, Outcome::SamsungOrLG},                 // MP2
    {Outcome::SamsungOrLG, Outcome::SamsungOrLG, Outcome::SamsungOrLG},                 // PCM
    {Outcome::SamsungOrLG, Outcome::SamsungOrLG, Outcome::SamsungOrLG},                 // Vorbis
    {Outcome::SamsungOrLG, Outcome::SamsungOrLG, Outcome::SamsungOrLG},                 // WMA v1
    {Outcome::SamsungOrLG, Outcome::SamsungOrLG, Outcome::SamsungOrLG},                 // WMA v2
    {Outcome::LG, Outcome::LG, Outcome::LG},                                            // DTS
    {Outcome::LG, Outcome::LG, Outcome::LG},                                            // FLAC
    {Outcome::LG, Outcome::LG, Outcome::LG},                                            // Speex
    {Outcome::Rejected, Outcome::Rejected, Outcome::WebOS},                             // Cook
}};

bool isSamsung(const QString& alias)
{
    return alias == QLatin1String("SamsungTV") || alias == QLatin1String("SamsungTVNative") ||
           alias == QLatin1String("SamsungTVNative_Manual");
}

bool isLG(const QString& alias)
{
    return alias == QLatin1String("LGDLNATV") || alias == QLatin1String("LGTVNative");
}

bool isCast(const QString& alias)
{
    return alias == QLatin1String("CAST") || alias == QLatin1String("CASTGoogle");
}

// Each caller keeps its own log budget.
void log(const QString& text, ORNXLogSite site = ORNXLogSite::current())
{
    ORNXLogClass("DMRManager", text, false, site);
}
}  // namespace

CodecSupportRules::Outcome CodecSupportRules::outcomeFor(int32_t codec, Family family)
{
    if (codec < 0 || codec >= static_cast<int32_t>(kTable.size())) return Outcome::Rejected;
    const Row& row = kTable[static_cast<size_t>(codec)];
    switch (family) {
        case Family::Other:
            return row.other;
        case Family::LGWithoutWebOS:
            return row.lgWithoutWebOS;
        case Family::LGWithWebOS:
            return row.lgWithWebOS;
    }
    return Outcome::Rejected;
}

bool CodecSupportRules::passes(Outcome outcome, const QString& alias, int32_t codec,
                               std::optional<double> webOS)
{
    switch (outcome) {
        case Outcome::Yes:
            return true;
        case Outcome::Samsung:
            log(QStringLiteral("SamsungTV specific supported codec %1 DeviceAlias : %2 ")
                    .arg(codec)
                    .arg(alias));
            return isSamsung(alias);
        case Outcome::LG:
            log(QStringLiteral("LGTV specific supported codec %1 DeviceAlias : %2 ").arg(codec).arg(alias));
            return isLG(alias);
        case Outcome::SamsungOrLG:
            log(QStringLiteral("SamsungTV and LGTV specific supported codec %1 DeviceAlias : %2 ")
                    .arg(codec)
                    .arg(alias));
            return isSamsung(alias) || isLG(alias);
        case Outcome::NotCast:
            return !isCast(alias);
        case Outcome::NotCastOrArcelik:
            return !isCast(alias) && alias != QLatin1String("ARCELIK");
        case Outcome::WebOS:
            log(QStringLiteral("LG TV : Supported webOS version : %1 and codec %2 combination")
                    .arg(webOS.value_or(0), 0, 'f', 6)
                    .arg(codec));
            return true;
        case Outcome::Rejected:
            log(QStringLiteral("ERROR: Unknown codec %1").arg(codec));
            return false;
    }
    return false;
}

bool CodecSupportRules::supports(const Query& q)
{
    if (!q.alias) {
        log(QStringLiteral("ERROR: No %1 when defining supported media codecs!")
                .arg(QStringLiteral("current device alias")));
        return false;
    }
    const QString& alias = *q.alias;
    const bool highFPS = q.fps > kHighFPS;
    if (highFPS && alias == QLatin1String("SharpTV")) {
        log(QStringLiteral("Reject a high-FPS file with FPS of %1").arg(q.fps, 0, 'f', 6));
        return false;
    }
    if (highFPS && isSamsung(alias) && q.height > 720 && q.productCap &&
        q.productCap->contains(QLatin1String("Y2013"))) {
        log(QStringLiteral(
                "Samsung 2013 TV : Reject a high-FPS and high-Resolution file with FPS of %1 and hieght %2")
                .arg(q.fps, 0, 'f', 6)
                .arg(q.height));
        return false;
    }
    Family family = Family::Other;
    if (isLG(alias)) {
        if (q.webOSVersion) {
            const double version = *q.webOSVersion;
            log(QStringLiteral("LG TV : WebOS version : %1").arg(version, 0, 'f', 6));
            if (q.height > 1080 && (highFPS || version < 3.0)) {
                log(QStringLiteral("LG TV :Video Frame Rate is unsupported for this 4k video file, fps : %1")
                        .arg(q.fps, 0, 'f', 6));
                return false;
            }
            if ((version >= 3.0 && q.codec == MediaCodecHEVC) ||
                (version < 3.0 && q.codec == MediaCodecMSMPEG4V3) ||
                (version >= 4.0 && q.codec == MediaCodecVP9)) {
                log(QStringLiteral("LG TV : Supported webOS version : %1 and codec %2 combination")
                        .arg(version, 0, 'f', 6)
                        .arg(q.codec));
                return true;
            }
            family = Family::LGWithWebOS;
        } else {
            if (q.height > 1080) {
                log(QStringLiteral(" LG TV : non-WebOS 4k video playback is not supported"));
                return false;
            }
            family = Family::LGWithoutWebOS;
        }
    }
    return passes(outcomeFor(q.codec, family), alias, q.codec, q.webOSVersion);
}
