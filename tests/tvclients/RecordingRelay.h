// A relay connection for tests: records every message a relay player or pusher sends through it.
#pragma once
#include <QVariantMap>
#include <mutex>
#include <vector>

#include "tvclients/relay/RUDDeviceDelegate.h"

class RecordingRelay : public RUDDeviceDelegate {
public:
    void sendMesageDict(const QVariantMap& message) override
    {
        std::lock_guard lock(mutex_);
        sent_.push_back(message);
    }
    std::vector<QVariantMap> sent() const
    {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<QVariantMap> sent_;
};
