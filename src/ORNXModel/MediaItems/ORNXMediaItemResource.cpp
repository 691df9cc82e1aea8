#include "ORNXModel/MediaItems/ORNXMediaItemResource.h"

#include "ORNXModel/ORNXArchiveCoding.h"
#include "ORNXModel/upnp/ORNXDidlObject.h"

namespace {
// Archive keys; hosts of the SDK may hold archives written with them.
const QString kUriKey = QStringLiteral("uriKey");
const QString kDurationKey = QStringLiteral("durationKey");
const QString kSizeKey = QStringLiteral("sizeKey");
const QString kProtectionKey = QStringLiteral("protectionKey");
const QString kBitrateKey = QStringLiteral("bitrateKey");
const QString kBitsPerSampleKey = QStringLiteral("_bitsPerSampleKey");
const QString kSampleFrequencyKey = QStringLiteral("sampleFrequencyKey");
const QString kNbAudioChannelsKey = QStringLiteral("nbAudioChannelsKey");
const QString kResolutionKey = QStringLiteral("resolutionKey");
const QString kWidthKey = QStringLiteral("widthKey");
const QString kHeightKey = QStringLiteral("heightKey");
const QString kColorDepthKey = QStringLiteral("colorDepthKey");
const QString kIsHLSProxyKey = QStringLiteral("isHLSProxyKey");
const QString kCodecKey = QStringLiteral("codecKey");
const QString kMimeTypeKey = QStringLiteral("mimeTypeKey");
const QString kProtocolKey = QStringLiteral("protocolKey");
const QString kMaskKey = QStringLiteral("maskKey");
const QString kContentTypeKey = QStringLiteral("contentTypehKey");  // spelling is part of the archive format
const QString kExtraKey = QStringLiteral("extraKey");
const QString kDLNA_PNKey = QStringLiteral("DLNA_PNKey");
}  // namespace

ORNXMediaItemResourceRef ORNXMediaItemResource::createWithMediaItemResource(
    const ORNXMediaItemResource& source)
{
    auto copy = std::make_shared<ORNXMediaItemResource>(source);
    copy->formatID_ = 0;
    return copy;
}

ORNXMediaItemResourceRef ORNXMediaItemResource::createWithDidlResource(const ORNXDidlResource& resource)
{
    auto res = create();
    res->uri_ = resource.uri;
    res->duration_ = resource.duration.value_or(0);
    res->size_ = static_cast<int64_t>(std::min<uint64_t>(resource.size.value_or(0), INT64_MAX));
    res->protection_ = resource.protection;
    res->bitrate_ = resource.bitrate.value_or(0);
    res->bitsPerSample_ = resource.bitsPerSample.value_or(0);
    res->sampleFrequency_ = resource.sampleFrequency.value_or(0);
    res->nbAudioChannels_ = resource.nbAudioChannels.value_or(0);
    res->resolution_ = resource.resolution;
    res->colorDepth_ = resource.colorDepth.value_or(0);
    res->protocol_ = resource.protocolInfo.getProtocol();
    res->mask_ = resource.protocolInfo.getMask();
    res->contentType_ = resource.protocolInfo.getContentType();
    res->extra_ = resource.protocolInfo.getExtra();
    res->dlnaPN_ = resource.protocolInfo.getDLNA_PN();
    res->codec_ = ORNXCodec::anyCodec();
    return res;
}

QVariantMap ORNXMediaItemResource::encode() const
{
    using namespace ORNXArchiveCoding;
    QVariantMap archive;
    putText(archive, kUriKey, uri_);
    archive.insert(kDurationKey, qint64(duration_));
    archive.insert(kSizeKey, qint64(size_));
    putText(archive, kProtectionKey, protection_);
    archive.insert(kBitrateKey, qint64(bitrate_));
    archive.insert(kBitsPerSampleKey, qint64(bitsPerSample_));
    archive.insert(kSampleFrequencyKey, qint64(sampleFrequency_));
    archive.insert(kNbAudioChannelsKey, qint64(nbAudioChannels_));
    putText(archive, kResolutionKey, resolution_);
    archive.insert(kWidthKey, qint64(width_));
    archive.insert(kHeightKey, qint64(height_));
    archive.insert(kColorDepthKey, qint64(colorDepth_));
    archive.insert(kIsHLSProxyKey, isHLSProxy_);
    if (codec_) archive.insert(kCodecKey, codec_->encode());
    putText(archive, kMimeTypeKey, mimeType_);
    putText(archive, kProtocolKey, protocol_);
    putText(archive, kMaskKey, mask_);
    putText(archive, kContentTypeKey, contentType_);
    putText(archive, kExtraKey, extra_);
    putText(archive, kDLNA_PNKey, dlnaPN_);
    return archive;
}

ORNXMediaItemResourceRef ORNXMediaItemResource::decode(const orv::Value& archived)
{
    using namespace ORNXArchiveCoding;
    const QVariantMap archive = archived.toMap();
    auto res = create();
    res->setUri(text(archive, kUriKey));
    res->setDuration(integer(archive, kDurationKey));
    res->setSize(integer(archive, kSizeKey));
    res->setProtection(text(archive, kProtectionKey));
    res->setBitrate(integer(archive, kBitrateKey));
    res->setBitsPerSample(integer(archive, kBitsPerSampleKey));
    res->setSampleFrequency(integer(archive, kSampleFrequencyKey));
    res->setNbAudioChannels(integer(archive, kNbAudioChannelsKey));
    res->setResolution(text(archive, kResolutionKey));
    res->setWidth(integer(archive, kWidthKey));
    res->setHeight(integer(archive, kHeightKey));
    res->setColorDepth(integer(archive, kColorDepthKey));
    res->setIsHLSProxy(boolean(archive, kIsHLSProxyKey));
    res->setCodec(ORNXCodec::decode(archive.value(kCodecKey)));
    res->setMimeType(text(archive, kMimeTypeKey));
    res->setProtocol(text(archive, kProtocolKey));
    res->setMask(text(archive, kMaskKey));
    res->setContentType(text(archive, kContentTypeKey));
    res->setExtra(text(archive, kExtraKey));
    res->setDLNA_PN(text(archive, kDLNA_PNKey));
    return res;
}
