// The store of data files that the SDK updates (capability list, codec cache): a copy in
// the user's Library folder overrides the file of the application bundle.
#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/Value.h"

class ORNXResourceManager {
public:
    // The store of the process: the Library, Documents and bundle folders of Paths.
    static ORNXResourceManager& sharedResourceManager();
    // A store on explicit folders (tests); a null folder follows Paths at each use.
    ORNXResourceManager(QString libraryDir, QString documentsDir, QString bundleDir);
    ORNXResourceManager(const ORNXResourceManager&) = delete;
    ORNXResourceManager& operator=(const ORNXResourceManager&) = delete;

    // "<name>.<extension>" directly in the Library folder / the Documents folder, whether it
    // exists or not.
    QString pathForResourceInLibrary(const QString& name, const QString& extension) const;
    QString pathForResourceInDocuments(const QString& name, const QString& extension) const;
    // The Library copy when a file is there (even when it cannot be read), else the bundle's.
    std::optional<QByteArray> dataFromResource(const QString& name, const QString& extension) const;
    // Writes the Library copy atomically; false (and a log line) when that fails.
    bool updateResource(const QString& name, const QString& extension, const QByteArray& data) const;
    // "<name>.plist" read as above and parsed (XML or binary); nothing when missing or malformed.
    std::optional<orv::Value> propertyListWithContentsOfResource(const QString& name) const;
    // Writes the value as a binary property list to the Library copy of "<name>.plist".
    bool updateResource(const QString& name, const orv::Value& propertyList) const;

private:
    QString libraryDir() const;
    QString documentsDir() const;
    QString bundleDir() const;

    const QString libraryDir_;
    const QString documentsDir_;
    const QString bundleDir_;
};
