#include "ORNXCommon/ORNXVersionInfo.h"

#include <QFile>
#include <mutex>

#include "platform/Paths.h"

QString ORNXVersionInfo::revision()
{
    static std::mutex mutex;
    static QString cached;
    std::lock_guard lock(mutex);
    if (!cached.isNull()) return cached;
    QFile file(Paths::bundle() + QStringLiteral("/RevisionNumber.txt"));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    cached = QString::fromUtf8(file.readAll());
    return cached;
}
