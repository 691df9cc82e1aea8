// Which streams the current device plays, by its alias: the codec table (one row per codec,
// one column per device family) and the frame-rate and resolution limits of a few
// televisions. Pure: the caller supplies everything about the device.
#pragma once
#include <QString>
#include <cstdint>
#include <optional>

class CodecSupportRules {
public:
    // What a row of the table answers for a device family.
    enum class Outcome {
        Yes,               // supported everywhere
        Samsung,           // Samsung televisions only
        LG,                // LG televisions only
        SamsungOrLG,       // Samsung or LG televisions
        NotCast,           // everything but Cast devices
        NotCastOrArcelik,  // everything but Cast devices and Arcelik televisions
        WebOS,             // LG televisions that report a webOS version
        Rejected,          // no device
    };
    // The three columns of the table.
    enum class Family { Other, LGWithoutWebOS, LGWithWebOS };

    struct Query {
        int32_t codec = 0;
        float fps = 0;
        int32_t height = 0;
        std::optional<QString> alias;  // nullopt: the device has none
        std::optional<QString> productCap;
        std::optional<double> webOSVersion;  // LG televisions that answer it
    };

    // The row of `codec` in `family`'s column (codes past the table are rejected).
    static Outcome outcomeFor(int32_t codec, Family family);
    // The whole decision, with the log lines the device manager writes.
    static bool supports(const Query& query);

private:
    // A frame rate above this is "high" (30 fps streams report 29.97 or 30.0).
    static constexpr float kHighFPS = 30.1f;
    static bool passes(Outcome outcome, const QString& alias, int32_t codec, std::optional<double> webOS);
};
