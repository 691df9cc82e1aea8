#include "server/http/ORNXHTTPDataResponse.h"

#include <algorithm>

uint64_t ORNXHTTPDataResponse::offset()
{
    orv::MutexLock lock(mutex_);
    return offset_;
}

void ORNXHTTPDataResponse::setOffset(uint64_t offset)
{
    orv::MutexLock lock(mutex_);
    offset_ = std::min(offset, uint64_t(data_.size()));
}

QByteArray ORNXHTTPDataResponse::readDataOfLength(uint64_t length)
{
    orv::MutexLock lock(mutex_);
    const uint64_t take = std::min(length, uint64_t(data_.size()) - offset_);
    if (take == 0) return {};
    const QByteArray out = (offset_ == 0 && take == uint64_t(data_.size()))
                               ? data_
                               : data_.mid(qsizetype(offset_), qsizetype(take));
    offset_ += take;
    return out;
}

bool ORNXHTTPDataResponse::isDone()
{
    orv::MutexLock lock(mutex_);
    return offset_ >= uint64_t(data_.size());
}
