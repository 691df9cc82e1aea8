// One playable format: video codec, audio codec and container codes, parsed from the
// capability data's codec text "video/audio/container". Codecs are interned: there is exactly
// one object per distinct text for the life of the process, so two codecs are equal exactly
// when they are the same object. "0/0/0" is the any-codec entry.
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Value.h"

class ORNXCodec;
using ORNXCodecRef = std::shared_ptr<const ORNXCodec>;
using ORNXCodecList = std::vector<std::shared_ptr<const ORNXCodec>>;

class ORNXCodec {
public:
    // The any-codec text: every renderer device starts with it, every resource read from
    // DIDL-Lite gets it.
    static constexpr const char* kAnyCodecString = "0/0/0";

    // The interned codec for the text, or null when the text does not parse (logged).
    static ORNXCodecRef codecWithServerString(const QString& serverString);
    static ORNXCodecRef anyCodec() { return codecWithServerString(QString::fromLatin1(kAnyCodecString)); }
    // The codec of each text, in order; texts that do not parse are left out.
    static ORNXCodecList codecsArrayWithArray(const QStringList& serverStrings);
    static QStringList codecStringsArrayWithCodecArray(const ORNXCodecList& codecs);

    const QString& serverString() const { return serverString_; }
    int64_t videoCodec() const { return videoCodec_; }
    int64_t audioCodec() const { return audioCodec_; }
    int64_t container() const { return container_; }
    size_t hash() const { return hash_; }
    QString description() const { return serverString_; }

    // Identity comparison with another codec.
    bool isEqual(const ORNXCodec* other) const { return other == this; }
    // Comparison with a text: logs "FIXME: CODEC AS STRING!!" (a caller passed a text where a
    // codec belongs) and compares the server string exactly.
    bool isEqual(const QString& text) const;

    // Archive form: the server string alone; decoding returns the interned codec for it.
    orv::Value encode() const { return serverString_; }
    static ORNXCodecRef decode(const QVariant& archived);

    ORNXCodec(const ORNXCodec&) = delete;
    ORNXCodec& operator=(const ORNXCodec&) = delete;

private:
    ORNXCodec() = default;
    // Parses "v/a/c"; false when the text does not have exactly three parts or none of them
    // begins with an integer.
    bool parse(const QString& text);

    size_t hash_ = 0;
    QString serverString_;
    int64_t videoCodec_ = 0;
    int64_t audioCodec_ = 0;
    int64_t container_ = 0;
};
