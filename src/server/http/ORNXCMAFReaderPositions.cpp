#include "server/http/ORNXCMAFReaderPositions.h"

#include <algorithm>

#include "platform/Clock.h"

int64_t ORNXCMAFReaderPositions::positionOf(const QString& peer)
{
    const int64_t now = orv::nowNs();
    orv::MutexLock lock(mutex_);
    // Places of televisions that went away are dropped with the first look after them.
    for (auto it = places_.begin(); it != places_.end();)
        it = now - it->atNs > kForgetAfterNs ? places_.erase(it) : std::next(it);
    const auto it = places_.constFind(peer);
    return it == places_.cend() ? 0 : it->sequenceNumber;
}

void ORNXCMAFReaderPositions::didHandOut(const QString& peer, int64_t sequenceNumber, bool initialSegment)
{
    const int64_t now = orv::nowNs();
    orv::MutexLock lock(mutex_);
    Place& place = places_[peer];
    // Two requests of one television may overlap: the later record stays.
    place.sequenceNumber = initialSegment ? sequenceNumber : std::max(place.sequenceNumber, sequenceNumber);
    place.atNs = now;
}

void ORNXCMAFReaderPositions::forget(const QString& peer)
{
    orv::MutexLock lock(mutex_);
    places_.remove(peer);
}
