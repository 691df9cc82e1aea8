// The bound on the remembered devices: the devices that were only seen leave first, the
// oldest first, so a flood of new renderers never pushes out a television the user used.
#include <gtest/gtest.h>

#include "dlna/ORNXUPnPServiceWrapper.h"
#include "platform/Clock.h"
#include "support/RunLoop.h"

namespace {

TEST(RememberedDevices, AUsedDeviceOutlivesAFloodOfDevicesOnlySeen)
{
    testing_support::makeTempDir(true);  // settings in a fresh home
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    ORNXUPnPServiceWrapper service([] { return QString(); });
    auto remember = [&](const QString& uuid) {
        service.rememberUPnPDeviceWithUUID(uuid, QStringLiteral("http://10.0.0.9:8080/") + uuid,
                                           QStringLiteral("Model"), uuid);
        service.rememberedDevices();  // stored at this time
        clock.advance(1'000'000'000);
    };
    remember(QStringLiteral("used-tv"));
    remember(QStringLiteral("seen-tv"));
    service.markUPnPDeviceUsed(QStringLiteral("used-tv"));
    remember(QStringLiteral("used-tv"));  // registered again: still used
    constexpr int kFlood = ORNXUPnPServiceWrapper::kMaxRememberedDevices + 8;
    for (int i = 0; i < kFlood; ++i) remember(QStringLiteral("flood-%1").arg(i));

    const QVariantMap remembered = service.rememberedDevices();
    EXPECT_EQ(remembered.size(), ORNXUPnPServiceWrapper::kMaxRememberedDevices);
    EXPECT_TRUE(remembered.contains(QStringLiteral("used-tv")));
    EXPECT_TRUE(remembered.value(QStringLiteral("used-tv")).toMap().contains(QStringLiteral("UsedAt")));
    EXPECT_FALSE(remembered.contains(QStringLiteral("seen-tv")));
    // The oldest of the flood left with it, the newest stay.
    const int gone = kFlood + 2 - ORNXUPnPServiceWrapper::kMaxRememberedDevices - 1;
    EXPECT_FALSE(remembered.contains(QStringLiteral("flood-%1").arg(gone - 1)));
    EXPECT_TRUE(remembered.contains(QStringLiteral("flood-%1").arg(gone)));
}

}  // namespace
