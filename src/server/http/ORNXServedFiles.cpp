#include "server/http/ORNXServedFiles.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

QString ORNXServedFiles::resolvedPath(const QString& path)
{
    if (!QDir::isAbsolutePath(path)) return {};
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) return QDir::cleanPath(path);
    return QDir::cleanPath(folder + QLatin1Char('/') + info.fileName());
}

void ORNXServedFiles::registerPath(const QString& path)
{
    const QString resolved = resolvedPath(path);
    if (resolved.isEmpty()) return;
    orv::MutexLock lock(mutex_);
    std::erase(paths_, resolved);
    paths_.push_back(resolved);
    while (paths_.size() > kMaxRegisteredFiles) paths_.pop_front();
}

void ORNXServedFiles::unregisterPath(const QString& path)
{
    const QString resolved = resolvedPath(path);
    orv::MutexLock lock(mutex_);
    std::erase(paths_, resolved);
}

void ORNXServedFiles::unregisterAllButNewest()
{
    orv::MutexLock lock(mutex_);
    while (paths_.size() > 1) paths_.pop_front();
}

void ORNXServedFiles::clear()
{
    orv::MutexLock lock(mutex_);
    paths_.clear();
}

bool ORNXServedFiles::containsResolved(const QString& resolved) const
{
    if (resolved.isEmpty()) return false;
    orv::MutexLock lock(mutex_);
    return std::find(paths_.begin(), paths_.end(), resolved) != paths_.end();
}

size_t ORNXServedFiles::count() const
{
    orv::MutexLock lock(mutex_);
    return paths_.size();
}
