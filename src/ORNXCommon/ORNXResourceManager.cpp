#include "ORNXCommon/ORNXResourceManager.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "ORNXCommon/ORNXLog.h"
#include "platform/Paths.h"

namespace {

QString fileName(const QString& name, const QString& extension)
{
    return extension.isEmpty() ? name : name + QLatin1Char('.') + extension;
}

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

}  // namespace

ORNXResourceManager& ORNXResourceManager::sharedResourceManager()
{
    // Never destroyed: other singletons may read resources during shutdown.
    static ORNXResourceManager* manager = new ORNXResourceManager(QString(), QString(), QString());
    return *manager;
}

ORNXResourceManager::ORNXResourceManager(QString libraryDir, QString documentsDir, QString bundleDir)
    : libraryDir_(std::move(libraryDir)),
      documentsDir_(std::move(documentsDir)),
      bundleDir_(std::move(bundleDir))
{
}

QString ORNXResourceManager::libraryDir() const
{
    return libraryDir_.isNull() ? orv::Paths::library() : libraryDir_;
}

QString ORNXResourceManager::documentsDir() const
{
    return documentsDir_.isNull() ? orv::Paths::documents() : documentsDir_;
}

QString ORNXResourceManager::bundleDir() const
{
    return bundleDir_.isNull() ? orv::Paths::bundle() : bundleDir_;
}

QString ORNXResourceManager::pathForResourceInLibrary(const QString& name, const QString& extension) const
{
    return libraryDir() + QLatin1Char('/') + fileName(name, extension);
}

QString ORNXResourceManager::pathForResourceInDocuments(const QString& name, const QString& extension) const
{
    return documentsDir() + QLatin1Char('/') + fileName(name, extension);
}

std::optional<QByteArray> ORNXResourceManager::dataFromResource(const QString& name,
                                                                const QString& extension) const
{
    const QString libraryPath = pathForResourceInLibrary(name, extension);
    if (QFileInfo::exists(libraryPath)) return readFile(libraryPath);
    return readFile(bundleDir() + QLatin1Char('/') + fileName(name, extension));
}

bool ORNXResourceManager::updateResource(const QString& name, const QString& extension,
                                         const QByteArray& data) const
{
    const QString path = pathForResourceInLibrary(name, extension);
    if (!orv::Paths::ensureDir(libraryDir())) {
        ORNXLog(this, QStringLiteral("ERROR: cannot create the folder of %1").arg(path));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        ORNXLog(this, QStringLiteral("ERROR: cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

std::optional<orv::Value> ORNXResourceManager::propertyListWithContentsOfResource(const QString& name) const
{
    const auto data = dataFromResource(name, QStringLiteral("plist"));
    if (!data || data->isEmpty()) return std::nullopt;
    return orv::Plist::parse(*data);
}

bool ORNXResourceManager::updateResource(const QString& name, const orv::Value& propertyList) const
{
    const QByteArray data = orv::Plist::serialize(propertyList, orv::Plist::Format::Binary);
    if (data.isEmpty()) {
        ORNXLog(this, QStringLiteral("ERROR: %1 cannot be written as a property list").arg(name));
        return false;
    }
    return updateResource(name, QStringLiteral("plist"), data);
}
