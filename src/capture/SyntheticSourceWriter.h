// Writes the synthetic source's transport stream to a file or a pipe, pulled through the
// data provider the way the HTTP server pulls it: the work of the orvantide-synth tool.
//
// Offline (realTime false) the frames get synthetic capture times and the process clock is
// a fake one that follows them, so the stream (PTS and PCR alike) is produced faster than
// real time. Real time runs the source live on the system clock.
#pragma once
#include <cstdint>
#include <cstdio>

#include "capture/SyntheticSource.h"

class SyntheticSourceWriter {
public:
    struct Result {
        bool ok = false;
        uint64_t bytes = 0;
        uint64_t frames = 0;  // frames produced (the stream holds at least the requested ones)
    };

    // Writes every frame of the first `seconds` (0 in real time: until writing fails) and
    // whatever the last read carried beyond them. Offline it must run on the thread that
    // owns the QCoreApplication, with no other fake clock installed.
    static Result writeStream(const SyntheticSource::Options& options, double seconds, std::FILE* out,
                              bool realTime);
};
