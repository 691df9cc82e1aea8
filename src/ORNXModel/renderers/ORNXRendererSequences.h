// Which UPnP action sequence ("Stop", "Reset", "SetURI", "Play" steps) a renderer needs to
// switch from the item it holds to a new one, from one key of a capability list's
// "RendererSequences" and the list's "SequenceDescriptions". Immutable.
#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <optional>

class ORNXMediaItem;

class ORNXRendererSequences {
public:
    ORNXRendererSequences(const QVariantMap& sequenceDictionary, const QVariantMap& sequenceDescriptions);

    // The steps for playing `requested` while the renderer holds `current` (either may be
    // null) in the transport state code; the default sequence when the list has no cell.
    std::optional<QStringList> sequenceForTransitionFromMediaItem(const ORNXMediaItem* current,
                                                                  int32_t transportState,
                                                                  const ORNXMediaItem* requested) const;
    // The same by media type codes (std::nullopt: no item).
    std::optional<QStringList> sequenceForTransition(std::optional<int64_t> currentMediaType,
                                                     int32_t transportState,
                                                     std::optional<int64_t> requestedMediaType) const;
    // The sequence named by "Default"; std::nullopt when either is missing.
    std::optional<QStringList> defaultSequence() const;
    // The sequence named by "Reset" when the key has one (std::nullopt when that name is
    // not described), else the default sequence.
    std::optional<QStringList> resetSequence() const;

    const QVariantMap& sequences() const { return sequences_; }
    const QVariantMap& sequenceDescriptions() const { return sequenceDescriptions_; }

    // "Video" for 1 and 257, "Audio" for 2 and 258, "Image" for 4, else "".
    static QString typeWordForMediaType(std::optional<int64_t> mediaType);

private:
    std::optional<QStringList> describedSequence(const QVariant& name) const;

    const QVariantMap sequences_;
    const QVariantMap sequenceDescriptions_;
};
