#include "ORNXModel/renderers/ORNXRendererSequences.h"

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/MediaItems/ORNXMediaType.h"
#include "ORNXModel/renderers/ORNXRendererDeviceState.h"

namespace {

const QString kDefaultKey = QStringLiteral("Default");
const QString kResetKey = QStringLiteral("Reset");

}  // namespace

ORNXRendererSequences::ORNXRendererSequences(const QVariantMap& sequenceDictionary,
                                             const QVariantMap& sequenceDescriptions)
    : sequences_(sequenceDictionary), sequenceDescriptions_(sequenceDescriptions)
{
}

QString ORNXRendererSequences::typeWordForMediaType(std::optional<int64_t> mediaType)
{
    if (!mediaType) return QLatin1String("");
    switch (*mediaType) {
        case ORNXMediaTypeVideo:
        case ORNXMediaTypeVideoStream:
            return QStringLiteral("Video");
        case ORNXMediaTypeAudio:
        case ORNXMediaTypeAudioStream:
            return QStringLiteral("Audio");
        case ORNXMediaTypePhoto:
            return QStringLiteral("Image");
        default:
            return QLatin1String("");
    }
}

std::optional<QStringList> ORNXRendererSequences::sequenceForTransitionFromMediaItem(
    const ORNXMediaItem* current, int32_t transportState, const ORNXMediaItem* requested) const
{
    const auto typeOf = [](const ORNXMediaItem* item) -> std::optional<int64_t> {
        if (!item) return std::nullopt;
        return int64_t(item->mediaType());
    };
    return sequenceForTransition(typeOf(current), transportState, typeOf(requested));
}

std::optional<QStringList> ORNXRendererSequences::sequenceForTransition(
    std::optional<int64_t> currentMediaType, int32_t transportState,
    std::optional<int64_t> requestedMediaType) const
{
    const QString outerKey =
        (transportState == ORNXRendererTransportStatePausedPlayback ? QStringLiteral("Paused")
                                                                    : QStringLiteral("Playing")) +
        typeWordForMediaType(currentMediaType);
    const QString innerKey = typeWordForMediaType(requestedMediaType);
    ORNXLog(
        this,
        QStringLiteral("Current MediaItem type: %1, Requested MediaItem type: %2").arg(outerKey, innerKey));

    const QVariant outer = sequences_.value(outerKey);
    if (outer.typeId() == QMetaType::QVariantMap) {
        const QVariant name = outer.toMap().value(innerKey);
        if (auto sequence = describedSequence(name)) return sequence;
    }
    return defaultSequence();
}

std::optional<QStringList> ORNXRendererSequences::defaultSequence() const
{
    return describedSequence(sequences_.value(kDefaultKey));
}

std::optional<QStringList> ORNXRendererSequences::resetSequence() const
{
    if (sequences_.contains(kResetKey)) return describedSequence(sequences_.value(kResetKey));
    return defaultSequence();
}

std::optional<QStringList> ORNXRendererSequences::describedSequence(const QVariant& name) const
{
    if (name.typeId() != QMetaType::QString) return std::nullopt;
    const QVariant steps = sequenceDescriptions_.value(name.toString());
    if (steps.typeId() != QMetaType::QVariantList && steps.typeId() != QMetaType::QStringList)
        return std::nullopt;
    return steps.toStringList();
}
