// Gzip compression of a data block (the diagnostic upload's body).
#pragma once
#include <QByteArray>
#include <optional>

class ORNXGzipUtility {
public:
    // The gzip-compressed data (default level), of any input size; nothing for empty data
    // or a zlib failure, which is logged.
    static std::optional<QByteArray> gzipData(const QByteArray& data);
};
