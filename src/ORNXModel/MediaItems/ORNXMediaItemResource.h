// One rendition of a media item: where it is fetched, its size and format details and the
// four protocolInfo fields announced to devices.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "ORNXModel/ORNXCodec.h"
#include "platform/Value.h"

struct ORNXDidlResource;
class ORNXMediaItemResource;
using ORNXMediaItemResourceRef = std::shared_ptr<ORNXMediaItemResource>;
using ORNXMediaItemResourceList = QList<ORNXMediaItemResourceRef>;

class ORNXMediaItemResource {
public:
    using Text = std::optional<QString>;

    // Every number 0, every text and the codec absent, the flag off.
    ORNXMediaItemResource() = default;
    static ORNXMediaItemResourceRef create() { return std::make_shared<ORNXMediaItemResource>(); }
    // A copy of every field except formatID, which stays 0.
    static ORNXMediaItemResourceRef createWithMediaItemResource(const ORNXMediaItemResource& source);
    // From a DIDL-Lite res element: the any-codec entry, width and height 0 (the resolution
    // text is not parsed), the protocolInfo fields from its protocol info.
    static ORNXMediaItemResourceRef createWithDidlResource(const ORNXDidlResource& resource);
    // Archive form: a dictionary with the resource's keys; missing keys read as none or 0.
    static ORNXMediaItemResourceRef decode(const orv::Value& archived);
    QVariantMap encode() const;

    // Stored exactly as set (no encoding).
    const Text& uri() const { return uri_; }
    void setUri(const Text& uri) { uri_ = uri; }
    int64_t duration() const { return duration_; }  // seconds
    void setDuration(int64_t seconds) { duration_ = seconds; }
    int64_t size() const { return size_; }  // bytes
    void setSize(int64_t bytes) { size_ = bytes; }
    int64_t resourceSize() const { return size_; }
    const Text& protection() const { return protection_; }
    void setProtection(const Text& protection) { protection_ = protection; }
    int64_t bitrate() const { return bitrate_; }
    void setBitrate(int64_t bitrate) { bitrate_ = bitrate; }
    int64_t bitsPerSample() const { return bitsPerSample_; }
    void setBitsPerSample(int64_t bits) { bitsPerSample_ = bits; }
    int64_t sampleFrequency() const { return sampleFrequency_; }  // Hz
    void setSampleFrequency(int64_t hz) { sampleFrequency_ = hz; }
    int64_t nbAudioChannels() const { return nbAudioChannels_; }
    void setNbAudioChannels(int64_t channels) { nbAudioChannels_ = channels; }
    // As DIDL-Lite gives it: width, "x", height.
    const Text& resolution() const { return resolution_; }
    void setResolution(const Text& resolution) { resolution_ = resolution; }
    int64_t width() const { return width_; }
    void setWidth(int64_t pixels) { width_ = pixels; }
    int64_t height() const { return height_; }
    void setHeight(int64_t pixels) { height_ = pixels; }
    int64_t colorDepth() const { return colorDepth_; }
    void setColorDepth(int64_t depth) { colorDepth_ = depth; }
    const ORNXCodecRef& codec() const { return codec_; }
    void setCodec(const ORNXCodecRef& codec) { codec_ = codec; }
    // Stores the interned codec of the text (none when the text does not parse).
    void setCodec(const QString& serverString) { codec_ = ORNXCodec::codecWithServerString(serverString); }
    const Text& mimeType() const { return mimeType_; }
    void setMimeType(const Text& mimeType) { mimeType_ = mimeType; }
    // The four protocolInfo fields: protocol ("http-get"), network mask, content type (the
    // MIME type announced to devices) and the fourth field as read.
    const Text& protocol() const { return protocol_; }
    void setProtocol(const Text& protocol) { protocol_ = protocol; }
    const Text& mask() const { return mask_; }
    void setMask(const Text& mask) { mask_ = mask; }
    const Text& contentType() const { return contentType_; }
    void setContentType(const Text& contentType) { contentType_ = contentType; }
    const Text& extra() const { return extra_; }
    void setExtra(const Text& extra) { extra_ = extra; }
    // Read from DIDL-Lite: the DLNA.ORG_PN profile name. The playback side stores here the
    // whole fourth protocolInfo field to announce (or "*"), and the DIDL-Lite writer sends it.
    const Text& DLNA_PN() const { return dlnaPN_; }
    void setDLNA_PN(const Text& profile) { dlnaPN_ = profile; }
    uint64_t formatID() const { return formatID_; }
    void setFormatID(uint64_t formatID) { formatID_ = formatID; }
    // The URI points at the local HLS handling.
    bool isHLSProxy() const { return isHLSProxy_; }
    void setIsHLSProxy(bool isHLSProxy) { isHLSProxy_ = isHLSProxy; }

private:
    Text uri_;
    int64_t duration_ = 0;
    int64_t size_ = 0;
    Text protection_;
    int64_t bitrate_ = 0;
    int64_t bitsPerSample_ = 0;
    int64_t sampleFrequency_ = 0;
    int64_t nbAudioChannels_ = 0;
    Text resolution_;
    int64_t width_ = 0;
    int64_t height_ = 0;
    int64_t colorDepth_ = 0;
    ORNXCodecRef codec_;
    Text mimeType_;
    Text protocol_;
    Text mask_;
    Text contentType_;
    Text extra_;
    Text dlnaPN_;
    uint64_t formatID_ = 0;
    bool isHLSProxy_ = false;
};
