#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXResourceManager.h"
#include "support/RunLoop.h"

namespace {

struct ResourceFolders {
    QString root = testing_support::makeTempDir();
    QString library = root + QStringLiteral("/Library");
    QString documents = root + QStringLiteral("/Documents");
    QString bundle = root + QStringLiteral("/bundle");
    ORNXResourceManager manager{library, documents, bundle};
    ResourceFolders() { QDir().mkpath(bundle); }
};

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

TEST(ORNXResourceManagerTest, LibraryCopyOverridesTheBundle)
{
    ResourceFolders folders;
    ORNXResourceManager& manager = folders.manager;
    const QVariantMap bundled{{QStringLiteral("version"), QStringLiteral("bundle")}};
    ASSERT_TRUE(orv::Plist::writeFile(folders.bundle + QStringLiteral("/RendererCapabilities.plist"), bundled,
                                 orv::Plist::Format::Xml));
    EXPECT_EQ(manager.propertyListWithContentsOfResource(QStringLiteral("RendererCapabilities")),
              orv::Value(bundled));

    const QVariantMap downloaded{{QStringLiteral("version"), QStringLiteral("library")},
                                 {QStringLiteral("Aliases"), QVariantList{QStringLiteral("a"), 2}}};
    ASSERT_TRUE(manager.updateResource(QStringLiteral("RendererCapabilities"), orv::Value(downloaded)));
    const QString libraryPath =
        manager.pathForResourceInLibrary(QStringLiteral("RendererCapabilities"), QStringLiteral("plist"));
    EXPECT_EQ(libraryPath, folders.library + QStringLiteral("/RendererCapabilities.plist"));
    QFile written(libraryPath);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.read(8).startsWith("bplist00")) << "written as a binary property list";
    EXPECT_EQ(manager.propertyListWithContentsOfResource(QStringLiteral("RendererCapabilities")),
              orv::Value(downloaded));

    ASSERT_TRUE(QFile::remove(libraryPath));
    EXPECT_EQ(manager.propertyListWithContentsOfResource(QStringLiteral("RendererCapabilities")),
              orv::Value(bundled));
}

TEST(ORNXResourceManagerTest, UnreadableOrMalformedResourcesGiveNothing)
{
    ResourceFolders folders;
    ORNXResourceManager& manager = folders.manager;
    EXPECT_EQ(manager.dataFromResource(QStringLiteral("missing"), QStringLiteral("bin")), std::nullopt);

    ASSERT_TRUE(writeFile(folders.bundle + QStringLiteral("/Broken.plist"), "not a property list"));
    EXPECT_EQ(manager.propertyListWithContentsOfResource(QStringLiteral("Broken")), std::nullopt);

    // A Library copy that exists but cannot be read is not replaced by the bundle's.
    ASSERT_TRUE(writeFile(folders.bundle + QStringLiteral("/Codecs.bin"), "bundle"));
    QDir().mkpath(folders.library);
    const QString libraryCopy = folders.library + QStringLiteral("/Codecs.bin");
    ASSERT_TRUE(QDir().mkpath(libraryCopy)) << "a folder where the file should be cannot be read as one";
    EXPECT_EQ(manager.dataFromResource(QStringLiteral("Codecs"), QStringLiteral("bin")), std::nullopt);
    EXPECT_FALSE(manager.updateResource(QStringLiteral("Codecs"), QStringLiteral("bin"), "new"));
}

}  // namespace
