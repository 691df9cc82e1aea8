// The application's feature set: which device families the SDK handles in this edition and
// the identifiers of our receiver apps. Holds no state; every answer is a constant.
#pragma once
#include "ORNXCommon/FeatureProtocol.h"

class Features : public FeatureProtocol {
public:
    bool ROKU_SUPPORT() const override { return true; }
    QString rokuAppID() const override { return QStringLiteral("407318"); }  // our Roku channel
    bool CHROMECAST_SUPPORT() const override { return true; }
    QString CCAppID() const override { return QStringLiteral("E6F0B574"); }  // our Cast receiver
    bool LGNATIVE_SUPPORT() const override { return false; }
    QString LGNativeID() const override { return QStringLiteral("nwxfcrsn285"); }
    bool SAMSUNGNATIVE_SUPPORT() const override { return false; }
    QString SamsungNativeID() const override { return QStringLiteral("Qh7WkP2xLd.Orvantide"); }
    QString SamsungNativeIDWAS() const override { return QStringLiteral("3209404655129"); }
    bool FIRETV_SUPPORT() const override { return true; }
    QString FireTVID() const override { return QString(""); }
    QString FireTVDialID() const override { return QStringLiteral("net.orvant.mirror"); }
    bool RUD_SUPPORT() const override { return false; }
};
