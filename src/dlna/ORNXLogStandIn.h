// Stand-in for ORNXLogCut and ORNXLogPaced until they are in ORNXLog.h.
#pragma once
#include "ORNXCommon/ORNXLog.h"

inline QString ORNXLogCut(const QString& text, int maxBytes)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= maxBytes) return text;
    return QString::fromUtf8(utf8.left(maxBytes)) +
           QStringLiteral("… (%1 bytes left out)").arg(utf8.size() - maxBytes);
}

template <class T>
inline void ORNXLogPaced(const T* sender, const QString& message)
{
    ORNXLog(sender, message);
}
