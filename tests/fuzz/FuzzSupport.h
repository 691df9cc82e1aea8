// What every fuzz target needs before its first input: a QCoreApplication (some parsers
// log, and the log's queue is a Qt thread) and a quiet log, so that millions of inputs are
// not millions of log lines.
#pragma once
#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace fuzz {
// Called once, from LLVMFuzzerInitialize.
void initialize(int* argc, char*** argv);
inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}
}  // namespace fuzz

// Every target defines LLVMFuzzerTestOneInput; this starts the runtime for it.
#define ORVANTIDE_FUZZ_INITIALIZE                                \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) \
    {                                                            \
        fuzz::initialize(argc, argv);                            \
        return 0;                                                \
    }
