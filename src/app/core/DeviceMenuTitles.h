// The titles of the device pop-up: each device's friendly name on one line (a line break that
// ends it left out, the others as spaces), and where two devices share a name, a suffix that
// tells them apart (" (Google Cast)", " (DLNA)", or the last four characters of the UUID); and
// the name of each item's image.
// Pure: the pop-up feeds it the devices in list order.
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

class DeviceMenuTitles {
public:
    struct Device {
        std::optional<QString> friendlyName;
        int32_t mrType = 0;
        QString uuid;
    };
    struct Item {
        size_t device = 0;  // index into the input
        QString title;
    };

    // One item per device that has a non-empty friendly name, in input order. Each rename is
    // logged as the pop-up logs it.
    static std::vector<Item> titlesFor(const std::vector<Device>& devices);
    // The distinguishing title of `device` against `other` (nullptr: against no one).
    static QString displayNameForDevice(const Device& device, const Device* other);
    // The image of a device's item: "tv"; "Cast" for Cast devices; "Android" when the alias
    // holds "ANDROID"; "baseline_receiver" when it holds "Native" (later rules win).
    static QString imageNameFor(int32_t mrType, const QString& alias);
};
