// Until the log's own paced lines and cuts are in: lines whose pace the caller bounds, and what a
// peer sent cut to a length fit for a line. Goes when ORNXLog.h provides them.
#pragma once
#include <QByteArray>
#include <QString>

#include "ORNXCommon/ORNXLog.h"

template <class T>
inline void ORNXLogPaced(const T* sender, const QString& message)
{
    ORNXLog(sender, message);
}

inline QString ORNXLogCut(const QString& text, int maxBytes)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes) return text;
    qsizetype keep = maxBytes;
    while (keep > 0 && (uchar(bytes[keep]) & 0xC0) == 0x80) --keep;  // not inside a character
    return QString::fromUtf8(bytes.left(keep)) +
           QStringLiteral("… (%1 bytes left out)").arg(bytes.size() - keep);
}
