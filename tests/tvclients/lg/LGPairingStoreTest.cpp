// Where LG pairings are kept: a file for the user alone, a key from an earlier version's
// settings moved into it, and a pinned television key that only an explicit forget removes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>

#include "platform/Settings.h"
#include "support/RunLoop.h"
#include "tvclients/lg/LGPairingStore.h"

namespace {

TEST(LGPairingStoreTest, KeepsKeysInAFileForTheUserAloneAndADeniedKeyLeavesThePin)
{
    const QString path = testing_support::makeTempDir() + QStringLiteral("/lg/lg-pairings.plist");
    {
        LGPairingStore store(path);
        ASSERT_TRUE(
            store.storePairing(QStringLiteral("tv"), QStringLiteral("secret-key"), QByteArray("pin-a")));
        // A later registration never replaces the pin.
        ASSERT_TRUE(
            store.storePairing(QStringLiteral("tv"), QStringLiteral("secret-key-2"), QByteArray("pin-b")));
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    LGPairingStore reread(path);
    EXPECT_EQ(reread.clientKey(QStringLiteral("tv")), QStringLiteral("secret-key-2"));
    EXPECT_EQ(reread.pinnedKey(QStringLiteral("tv")), QByteArray("pin-a"));
    ASSERT_TRUE(reread.removeClientKey(QStringLiteral("tv")));
    EXPECT_FALSE(reread.clientKey(QStringLiteral("tv")));
    EXPECT_EQ(reread.pinnedKey(QStringLiteral("tv")), QByteArray("pin-a"));
    ASSERT_TRUE(reread.forget(QStringLiteral("tv")));
    EXPECT_FALSE(reread.pinnedKey(QStringLiteral("tv")));
    EXPECT_FALSE(reread.clientKey(QString()));
}

TEST(LGPairingStoreTest, MovesAKeyFromTheSettingsOfAnEarlierVersion)
{
    testing_support::makeTempDir(true);
    auto& settings = orv::Settings::standard();
    settings.setValue(LGPairingStore::legacySettingsKey(QStringLiteral("tv")), QStringLiteral("old-key"));
    const QString path = testing_support::makeTempDir() + QStringLiteral("/lg-pairings.plist");
    LGPairingStore store(path);
    EXPECT_EQ(store.clientKey(QStringLiteral("tv")), QStringLiteral("old-key"));
    EXPECT_FALSE(settings.contains(LGPairingStore::legacySettingsKey(QStringLiteral("tv"))));
    EXPECT_EQ(LGPairingStore(path).clientKey(QStringLiteral("tv")), QStringLiteral("old-key"));
}

}  // namespace
