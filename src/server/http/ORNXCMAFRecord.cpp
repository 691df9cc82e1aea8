#include "server/http/ORNXCMAFRecord.h"

#include <QtEndian>
#include <cstring>
#include <limits>

namespace ORNXCMAFRecord {

std::optional<QByteArray> frame(const QByteArray& fragment, int64_t startCTS, int64_t duration,
                                int64_t sequenceNumber, int64_t flags)
{
    if (uint64_t(fragment.size()) > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    QByteArray record(kHeaderSize + fragment.size(), Qt::Uninitialized);
    uchar* p = reinterpret_cast<uchar*>(record.data());
    std::memcpy(p, kMagic, 4);
    qToLittleEndian<quint32>(quint32(fragment.size()), p + 4);
    qToLittleEndian<qint64>(startCTS, p + 8);
    qToLittleEndian<qint64>(duration, p + 16);
    qToLittleEndian<qint64>(sequenceNumber, p + 24);
    qToLittleEndian<qint64>(flags, p + 32);
    if (!fragment.isEmpty()) std::memcpy(p + kHeaderSize, fragment.constData(), size_t(fragment.size()));
    return record;
}

QByteArray DataToXOR(const QByteArray& bytes)
{
    QByteArray out(bytes.size(), Qt::Uninitialized);
    const char* src = bytes.constData();
    char* dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) dst[i] = char(uint8_t(src[i]) ^ kScrambleByte);
    return out;
}

std::optional<Fields> parseHeader(const QByteArray& record)
{
    if (record.size() < kHeaderSize || std::memcmp(record.constData(), kMagic, 4) != 0) return std::nullopt;
    const uchar* p = reinterpret_cast<const uchar*>(record.constData());
    Fields fields;
    fields.length = qFromLittleEndian<quint32>(p + 4);
    fields.startCTS = qFromLittleEndian<qint64>(p + 8);
    fields.duration = qFromLittleEndian<qint64>(p + 16);
    fields.sequenceNumber = qFromLittleEndian<qint64>(p + 24);
    fields.flags = qFromLittleEndian<qint64>(p + 32);
    return fields;
}

}  // namespace ORNXCMAFRecord
