// The host's feature set: which device families the SDK handles and the identifiers of the
// maker's receiver apps. Every member but isTESSAVIEW is required. The SDK reads each value
// at the point of use (through the installed ORNXSDKFacade).
#pragma once
#include <QString>
#include <optional>

class FeatureProtocol {
public:
    virtual ~FeatureProtocol() = default;

    virtual bool ROKU_SUPPORT() const = 0;
    virtual QString rokuAppID() const = 0;
    virtual bool CHROMECAST_SUPPORT() const = 0;
    virtual QString CCAppID() const = 0;
    virtual bool LGNATIVE_SUPPORT() const = 0;
    virtual QString LGNativeID() const = 0;
    virtual bool SAMSUNGNATIVE_SUPPORT() const = 0;
    virtual QString SamsungNativeID() const = 0;
    virtual QString SamsungNativeIDWAS() const = 0;
    virtual bool FIRETV_SUPPORT() const = 0;
    virtual QString FireTVID() const = 0;
    virtual QString FireTVDialID() const = 0;
    virtual bool RUD_SUPPORT() const = 0;

    // Optional: the host is the sibling mobile-mirroring product. std::nullopt: not
    // implemented, which callers treat as false.
    virtual std::optional<bool> isTESSAVIEW() const { return std::nullopt; }
};
