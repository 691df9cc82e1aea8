// The named workarounds a capability list enables for one renderer key. Immutable.
#pragma once
#include <QString>
#include <QStringList>

// The workaround names; the part that consults a name specifies its effect.
namespace ORNXWorkaroundName {
inline const QString XBMCPictureDisplayBug = QStringLiteral("XBMCPictureDisplayBug");
inline const QString UseGetMediaInfoMetadata = QStringLiteral("UseGetMediaInfoMetadata");
inline const QString ShoutcastNoDirect = QStringLiteral("ShoutcastNoDirect");
inline const QString DontSendMetadata = QStringLiteral("DontSendMetadata");
inline const QString UnescapeURLInDidl = QStringLiteral("UnescapeURLInDidl");
inline const QString AlwaysProxyYouTube = QStringLiteral("AlwaysProxyYouTube");
inline const QString RestartProxyOnTransitioning = QStringLiteral("RestartProxyOnTransitioning");
inline const QString DontStopWhenAlreadyStopped = QStringLiteral("DontStopWhenAlreadyStopped");
inline const QString AlwaysProxyShoutCast = QStringLiteral("AlwaysProxyShoutCast");
inline const QString VolumeZeroFail = QStringLiteral("VolumeZeroFail");
inline const QString BrokenGetPositionInfo = QStringLiteral("BrokenGetPositionInfo");
inline const QString LimitedSonyTV = QStringLiteral("LimitedSonyTV");
inline const QString CurrentlyInUse = QStringLiteral("CurrentlyInUse");
inline const QString HasSambaServer = QStringLiteral("HasSambaServer");
inline const QString NoPNGSupport = QStringLiteral("NoPNGSupport");
inline const QString JPEGSubsampling = QStringLiteral("JPEGSubsampling");
inline const QString MuteNotOffSonyTV = QStringLiteral("MuteNotOffSonyTV");
inline const QString CheckHTTPServerDLNASupport = QStringLiteral("CheckHTTPServerDLNASupport");
inline const QString NoSemicolonInProtocolInfo = QStringLiteral("NoSemicolonInProtocolInfo");
inline const QString BrokenRelCountPhilipsTV = QStringLiteral("BrokenRelCountPhilipsTV");
inline const QString NoID3TagPhilipsTV = QStringLiteral("NoID3TagPhilipsTV");
inline const QString LimitedPhilipsTV = QStringLiteral("LimitedPhilipsTV");
inline const QString InitWithMp4 = QStringLiteral("InitWithMp4");
inline const QString FakeSizePanasonicTV = QStringLiteral("FakeSizePanasonicTV");
inline const QString NoHTTPS = QStringLiteral("NoHTTPS");
inline const QString ShortenURL = QStringLiteral("ShortenURL");
inline const QString DelayAfterStoppingImage = QStringLiteral("DelayAfterStoppingImage");
inline const QString ToshibaSpecificContentFeatures = QStringLiteral("ToshibaSpecificContentFeatures");
inline const QString AlternateContentFeaturesForMP4 = QStringLiteral("AlternateContentFeaturesForMP4");
}  // namespace ORNXWorkaroundName

class ORNXRendererWorkarounds {
public:
    explicit ORNXRendererWorkarounds(const QStringList& workarounds) : workarounds_(workarounds) {}

    // True when the set holds exactly this name.
    bool isWorkaroundEnabled(const QString& name) const { return workarounds_.contains(name); }
    const QStringList& workarounds() const { return workarounds_; }

private:
    const QStringList workarounds_;
};
