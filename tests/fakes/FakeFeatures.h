// A feature set whose answers are plain fields; the defaults are this edition's (Roku, Cast
// and Fire TV on; the Samsung, LG and relay families off). The switches are atomic: a test may
// flip one while the server's threads read it.
#pragma once
#include <atomic>

#include "ORNXCommon/FeatureProtocol.h"

class FakeFeatures : public FeatureProtocol {
public:
    std::atomic<bool> roku{true};
    std::atomic<bool> chromecast{true};
    std::atomic<bool> lgNative{false};
    std::atomic<bool> samsungNative{false};
    std::atomic<bool> fireTV{true};
    std::atomic<bool> rud{false};
    QString rokuApp = QStringLiteral("fake-roku-app");
    QString ccApp = QStringLiteral("FAKECAST");
    QString lgNativeApp = QStringLiteral("nwxfcrsn285");
    QString samsungNativeApp = QStringLiteral("fake.samsung.app");
    QString samsungNativeAppWAS = QStringLiteral("fake-samsung-store-id");
    QString fireTVApp = QStringLiteral("fake-firetv-app");
    QString fireTVDialApp = QStringLiteral("fake-firetv-dial");
    std::optional<bool> tessaview;  // std::nullopt: the member is not implemented

    bool ROKU_SUPPORT() const override { return roku; }
    QString rokuAppID() const override { return rokuApp; }
    bool CHROMECAST_SUPPORT() const override { return chromecast; }
    QString CCAppID() const override { return ccApp; }
    bool LGNATIVE_SUPPORT() const override { return lgNative; }
    QString LGNativeID() const override { return lgNativeApp; }
    bool SAMSUNGNATIVE_SUPPORT() const override { return samsungNative; }
    QString SamsungNativeID() const override { return samsungNativeApp; }
    QString SamsungNativeIDWAS() const override { return samsungNativeAppWAS; }
    bool FIRETV_SUPPORT() const override { return fireTV; }
    QString FireTVID() const override { return fireTVApp; }
    QString FireTVDialID() const override { return fireTVDialApp; }
    bool RUD_SUPPORT() const override { return rud; }
    std::optional<bool> isTESSAVIEW() const override { return tessaview; }
};
