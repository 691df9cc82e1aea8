// The resource-choice rules of ORNXMediaFiltering: resource order, best resource for the
// registered codecs or a device, DLNA image size classes and the MIME-to-container mapping.
#include <algorithm>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/ORNXMediaFiltering.h"
#include "ORNXModel/renderers/ORNXPlayerDevice.h"

namespace {

// The size tag of a DLNA image profile name ("JPEG_LRG" -> "LRG"); none unless the name
// splits at "_" into exactly two parts.
std::optional<QString> sizeTagOfProfile(const std::optional<QString>& profile)
{
    if (!profile) return std::nullopt;
    const QStringList parts = profile->split(u'_');
    if (parts.size() != 2) return std::nullopt;
    return parts.at(1);
}

// Whether a comes before b in resource order.
bool comesBefore(const ORNXMediaItemResourceRef& a, const ORNXMediaItemResourceRef& b)
{
    if (a->width() != b->width()) return a->width() > b->width();
    if (a->height() != b->height()) return a->height() > b->height();
    if (a->bitrate() != b->bitrate()) return a->bitrate() < b->bitrate();
    const bool aContainer = a->codec() && a->codec()->container() == 1;
    const bool bContainer = b->codec() && b->codec()->container() == 1;
    if (aContainer != bContainer) return aContainer;
    const bool aVideo = a->codec() && a->codec()->videoCodec() == 1;
    const bool bVideo = b->codec() && b->codec()->videoCodec() == 1;
    if (aVideo != bVideo) return aVideo;
    return false;
}

}  // namespace

ORNXMediaItemResourceList ORNXMediaFiltering::sortedInResourceOrder(
    const ORNXMediaItemResourceList& resources)
{
    ORNXMediaItemResourceList sorted;
    for (const ORNXMediaItemResourceRef& res : resources) {
        if (res) sorted.append(res);
    }
    std::stable_sort(sorted.begin(), sorted.end(), comesBefore);
    return sorted;
}

ORNXMediaItemResourceRef ORNXMediaFiltering::bestResource(const ORNXMediaItemResourceList& resources) const
{
    orv::MutexLock lock(mutex_);
    const ORNXMediaItemResourceList sorted = sortedInResourceOrder(resources);
    if (sorted.isEmpty()) return nullptr;
    if (playableCodecs_.empty()) return sorted.first();
    for (const ORNXMediaItemResourceRef& res : sorted) {
        if (res->codec() && playableCodecs_.count(res->codec())) return res;
    }
    return nullptr;
}

ORNXMediaItemResourceRef ORNXMediaFiltering::bestResource(const ORNXMediaItemResourceList& resources,
                                                          const DeviceRef& device)
{
    return bestResourceInResourceOrder(sortedInResourceOrder(resources), device);
}

ORNXMediaItemResourceRef ORNXMediaFiltering::bestResourceInResourceOrder(
    const ORNXMediaItemResourceList& sorted, const DeviceRef& device)
{
    if (sorted.isEmpty() || !device) return nullptr;
    const ORNXCodecList supported = device->supportedCodecs();
    if (supported.empty()) return sorted.first();
    for (const ORNXMediaItemResourceRef& res : sorted) {
        if (res && res->codec() &&
            std::find(supported.begin(), supported.end(), res->codec()) != supported.end())
            return res;
    }
    return nullptr;
}

int64_t ORNXMediaFiltering::findResourceIndexWithDLNASize(const ORNXMediaItemResourceList& resources,
                                                          const std::optional<QString>& sizeTag) const
{
    if (!sizeTag) {
        ORNXLog(this, QStringLiteral("findResourceIndexWithDLNASize: size argument cannot be nil!"));
        return -1;
    }
    auto finalIndex = [this](int64_t index) {
        ORNXLog(this, QStringLiteral("Final index:%1").arg(index));
        return index;
    };
    if (!sizeTag->isEmpty()) {
        for (qsizetype i = 0; i < resources.size(); ++i) {
            const ORNXMediaItemResourceRef& res = resources.at(i);
            if (res && sizeTagOfProfile(res->DLNA_PN()) == *sizeTag) return finalIndex(i);
        }
        return finalIndex(-1);
    }

    ORNXLog(this, QStringLiteral("Finding resource for DLNA tag: %1").arg(*sizeTag));
    for (qsizetype i = 0; i < resources.size(); ++i) {
        const ORNXMediaItemResourceRef& res = resources.at(i);
        if (!res) continue;
        const QString profile = res->DLNA_PN().value_or(QString());
        ORNXLog(this, QStringLiteral("MediaResource:%1, url:%2, DLNA tag:%3")
                          .arg(i)
                          .arg(res->uri().value_or(QStringLiteral("(null)")), profile));
        if (profile.contains(QLatin1String("LRG"), Qt::CaseInsensitive)) return finalIndex(i);
    }
    for (qsizetype i = 0; i < resources.size(); ++i) {
        const ORNXMediaItemResourceRef& res = resources.at(i);
        if (res && res->DLNA_PN().value_or(QString()).contains(QLatin1String("MED"), Qt::CaseInsensitive))
            return finalIndex(i);
    }
    return finalIndex(-1);
}

int64_t ORNXMediaFiltering::indexOfResource(const ORNXMediaItemResourceList& resources,
                                            const std::optional<QString>& expectedDLNASize) const
{
    if (!expectedDLNASize) {
        ORNXLog(this, QStringLiteral("indexOfResource: size argument cannot be nil!"));
        return -1;
    }
    if (resources.isEmpty()) {
        ORNXLog(this, QStringLiteral("indexOfResource: no resources to choose from"));
        return -1;
    }
    if (expectedDLNASize->isEmpty())
        return std::max<int64_t>(0, findResourceIndexWithDLNASize(resources, QStringLiteral("")));

    static const QStringList kSizesLargestFirst = {"LRG", "MED", "SM", "TN"};
    const qsizetype start = kSizesLargestFirst.indexOf(*expectedDLNASize);
    if (start < 0) return 0;
    for (qsizetype i = start; i < kSizesLargestFirst.size(); ++i) {
        const int64_t index = findResourceIndexWithDLNASize(resources, kSizesLargestFirst.at(i));
        if (index >= 0) return index;
    }

    // No profile matched: the smallest rendition without a profile name.
    int64_t smallest = -1;
    for (qsizetype i = 0; i < resources.size(); ++i) {
        const ORNXMediaItemResourceRef& res = resources.at(i);
        if (!res || !res->DLNA_PN().value_or(QString()).isEmpty() || res->resourceSize() <= 0) continue;
        if (smallest < 0 || res->resourceSize() < resources.at(smallest)->resourceSize()) smallest = i;
    }
    return std::max<int64_t>(0, smallest);
}

ORNXMediaItemResourceRef ORNXMediaFiltering::findResourceWithDLNASize(
    const ORNXMediaItemResourceList& resources, const std::optional<QString>& sizeTag) const
{
    const int64_t index = findResourceIndexWithDLNASize(resources, sizeTag);
    return index >= 0 && index < resources.size() ? resources.at(index) : nullptr;
}

ORNXMediaItemResourceRef ORNXMediaFiltering::findResource(
    const ORNXMediaItemResourceList& resources, const std::optional<QString>& expectedDLNASize) const
{
    const int64_t index = indexOfResource(resources, expectedDLNASize);
    return index >= 0 && index < resources.size() ? resources.at(index) : nullptr;
}

ORNXMediaItemResourceRef ORNXMediaFiltering::findResource(const ORNXMediaItemResourceList& resources) const
{
    return findResource(resources, QStringLiteral("LRG"));
}

QString ORNXMediaFiltering::ContainerForMimeType(const QString& mimeType)
{
    if (mimeType.compare(QLatin1String("audio/mpeg"), Qt::CaseInsensitive) == 0) return QStringLiteral("mp3");
    if (mimeType.compare(QLatin1String("video/quicktime"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("mov");
    const QStringList parts = mimeType.split(u'/');
    if (parts.size() < 2) return QStringLiteral("");
    const QString& subtype = parts.at(1);
    const qsizetype semicolon = subtype.indexOf(u';');
    return semicolon >= 0 ? subtype.left(semicolon) : subtype;
}

ORNXCodecRef ORNXMediaFiltering::CodecForExtension(const QString& extension)
{
    const std::optional<QMap<QString, ORNXCodecRef>> table = sharedORNXMediaFiltering().containersList();
    if (table) {
        for (auto it = table->constBegin(); it != table->constEnd(); ++it) {
            if (it.key().compare(extension, Qt::CaseInsensitive) == 0) return it.value();
        }
    }
    return ORNXCodec::anyCodec();
}

std::optional<QMap<QString, ORNXCodecRef>> ORNXMediaFiltering::containersList() const
{
    orv::MutexLock lock(mutex_);
    return containersList_;
}

void ORNXMediaFiltering::setContainersList(const std::optional<QMap<QString, ORNXCodecRef>>& list)
{
    orv::MutexLock lock(mutex_);
    containersList_ = list;
}
