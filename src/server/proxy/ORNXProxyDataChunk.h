// One piece of bytes on its way to the television: a header chunk (HTTP or ICY header, the
// ID3 filler) or a body chunk. Only body chunks count towards positions and queue limits.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

struct ORNXProxyDataChunk {
    enum Type : int32_t { Header = 0, Body = 1 };

    QByteArray data;
    int32_t type = Body;
    uint64_t position = 0;  // file position of the first byte

    static ORNXProxyDataChunk headerChunkWithData(const QByteArray& data) { return {data, Header, 0}; }
    static ORNXProxyDataChunk bodyChunkWithData(const QByteArray& data) { return {data, Body, 0}; }
    uint64_t length() const { return uint64_t(data.size()); }
    QString description() const
    {
        return QStringLiteral("[chunk %1-%2]").arg(position).arg(position + length() - (length() ? 1 : 0));
    }
};
