// A picture size in pixels as the resolution rules compute it: fractions are kept until a
// frame is actually made (then cut to whole pixels).
#pragma once

struct FrameSize {
    double width = 0;
    double height = 0;

    bool isEmpty() const { return !(width > 0 && height > 0); }
    bool operator==(const FrameSize&) const = default;
};
