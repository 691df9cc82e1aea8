#include "ORNXModel/ORNXCodec.h"

#include <QHash>
#include <limits>

#include "ORNXCommon/ORNXLog.h"
#include "platform/Guarded.h"

namespace {

// The process-wide intern table, used from any thread. Entries are never removed: a codec
// lives as long as the process, so every holder may compare by identity.
using InternTable = orv::Guarded<QHash<QString, ORNXCodecRef>>;

InternTable& internTable()
{
    static auto* table = new InternTable;  // never destroyed: codecs outlive static teardown
    return *table;
}

// Reads an integer from the start of `part` as a number scanner does: optional leading
// white space, an optional sign, then decimal digits. Out-of-range values saturate.
bool scanInteger(const QString& part, int64_t* out)
{
    qsizetype i = 0;
    const qsizetype n = part.size();
    while (i < n && part.at(i).isSpace()) ++i;
    bool negative = false;
    if (i < n && (part.at(i) == u'+' || part.at(i) == u'-')) {
        negative = part.at(i) == u'-';
        ++i;
    }
    if (i >= n || part.at(i) < u'0' || part.at(i) > u'9') return false;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    bool saturated = false;
    for (; i < n && part.at(i) >= u'0' && part.at(i) <= u'9'; ++i) {
        const int digit = part.at(i).unicode() - u'0';
        if (!saturated && value > (kMax - digit) / 10) saturated = true;
        if (!saturated) value = value * 10 + digit;
    }
    if (saturated)
        value = negative ? std::numeric_limits<int64_t>::min() : kMax;
    else if (negative)
        value = -value;
    *out = value;
    return true;
}

}  // namespace

bool ORNXCodec::parse(const QString& text)
{
    const QStringList parts = text.split(u'/');
    if (parts.size() != 3) return false;
    bool any = false;
    int64_t* fields[3] = {&videoCodec_, &audioCodec_, &container_};
    for (int i = 0; i < 3; ++i) any = scanInteger(parts.at(i), fields[i]) || any;
    if (!any) return false;
    serverString_ = text;
    hash_ = qHash(text);
    return true;
}

ORNXCodecRef ORNXCodec::codecWithServerString(const QString& serverString)
{
    InternTable& table = internTable();
    if (ORNXCodecRef known = table.read([&](const auto& codecs) { return codecs.value(serverString); }))
        return known;
    std::shared_ptr<ORNXCodec> codec(new ORNXCodec);
    if (!codec->parse(serverString)) {
        ORNXLog(codec.get(),
                QStringLiteral(
                    "[Codec]: Error while parsing codec information from the server (invalid string: %1)")
                    .arg(serverString));
        return nullptr;
    }
    // Another thread may have interned the same text meanwhile: the first one stays.
    return table.with([&](auto& codecs) {
        auto it = codecs.constFind(serverString);
        if (it == codecs.constEnd()) it = codecs.insert(serverString, codec);
        return it.value();
    });
}

ORNXCodecList ORNXCodec::codecsArrayWithArray(const QStringList& serverStrings)
{
    ORNXCodecList codecs;
    codecs.reserve(static_cast<size_t>(serverStrings.size()));
    for (const QString& text : serverStrings) {
        if (ORNXCodecRef codec = codecWithServerString(text)) codecs.push_back(codec);
    }
    return codecs;
}

QStringList ORNXCodec::codecStringsArrayWithCodecArray(const ORNXCodecList& codecs)
{
    QStringList texts;
    texts.reserve(codecs.size());
    for (const ORNXCodecRef& codec : codecs) {
        if (codec) texts.append(codec->serverString());
    }
    return texts;
}

bool ORNXCodec::isEqual(const QString& text) const
{
    ORNXLog(this, QStringLiteral("FIXME: CODEC AS STRING!!"));
    return serverString_ == text;
}

ORNXCodecRef ORNXCodec::decode(const QVariant& archived)
{
    if (archived.typeId() != QMetaType::QString) return nullptr;
    return codecWithServerString(archived.toString());
}
