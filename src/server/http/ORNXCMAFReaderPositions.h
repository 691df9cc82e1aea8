// Where each television stands in the framed CMAF stream between its plain "/spiegel"
// requests. A plain request carries one record and the connection closes after it, so a
// television that reads this way asks again for every record; its place (the sequence
// number of the last record handed to it) is kept here, keyed by its address, so that it
// gets the initial segment once and then each fragment in turn. Chunked readers keep their
// place in their own response.
//
// A television that has not asked for kForgetAfterNs starts over with the initial segment,
// and so does one whose stream has ended (forget). Any thread.
#pragma once
#include <QHash>
#include <QString>
#include <cstdint>

#include "platform/Mutex.h"

class ORNXCMAFReaderPositions {
public:
    // The sequence number of the last record handed to `peer`, or 0 (kFirstCMAFRead) for a
    // television that starts over.
    int64_t positionOf(const QString& peer);
    // `peer` received the whole record `sequenceNumber`; `initialSegment`: it began with the
    // initial segment (a new start, perhaps of a new stream numbered from 1 again).
    void didHandOut(const QString& peer, int64_t sequenceNumber, bool initialSegment);
    void forget(const QString& peer);

    // Longer than any pause of a television between its requests (a record is due every
    // second or faster), shorter than a stop and a new session on the same television.
    static constexpr int64_t kForgetAfterNs = 10'000'000'000;

private:
    struct Place {
        int64_t sequenceNumber = 0;
        int64_t atNs = 0;
    };
    orv::Mutex mutex_;
    QHash<QString, Place> places_ ORNX_GUARDED_BY(mutex_);
};
