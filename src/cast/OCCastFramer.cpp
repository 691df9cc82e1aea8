#include "cast/OCCastFramer.h"

#include <QtEndian>

bool OCCastFramer::append(const QByteArray& bytes, std::vector<QByteArray>& bodies)
{
    if (failed_) return false;
    buffer_.append(bytes);
    qsizetype offset = 0;
    while (buffer_.size() - offset >= kPrefixBytes) {
        const auto length = qFromBigEndian<quint32>(buffer_.constData() + offset);
        if (length > kMaxRecordBytes) {
            failed_ = true;
            buffer_.clear();
            return false;
        }
        if (buffer_.size() - offset - kPrefixBytes < qsizetype(length)) break;
        bodies.push_back(buffer_.mid(offset + kPrefixBytes, length));
        offset += kPrefixBytes + length;
    }
    buffer_.remove(0, offset);
    return true;
}

QByteArray OCCastFramer::frame(const QByteArray& body)
{
    QByteArray record(kPrefixBytes, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), record.data());
    return record + body;
}
