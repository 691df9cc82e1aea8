// Records the Cast controller's notifications on the default center, from whichever thread
// posts them.
#pragma once
#include <QString>
#include <QVariantMap>
#include <mutex>
#include <vector>

#include "ORNXCommon/ORNXNotificationNames.h"
#include "cast/OCMediaStatus.h"
#include "platform/NotificationCenter.h"

class CastNotificationRecorder {
public:
    struct Entry {
        QString name;
        QVariantMap userInfo;
        OCMediaStatusRef status() const
        {
            return userInfo.value(QStringLiteral("ORNXChromecastRendererState")).value<OCMediaStatusRef>();
        }
    };
    CastNotificationRecorder()
    {
        for (const QString& name : {ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia,
                                    ORNXChromecastRendererPlaybackFailureNotificationForDeviceAndMedia,
                                    ORNXChromecastRendererAvailabilityChangedNotificationForDeviceAndMedia}) {
            orv::NotificationCenter::defaultCenter().addObserver(this, name,
                                                                 [this](const orv::Notification& n) {
                                                                     std::lock_guard lock(mutex_);
                                                                     entries_.push_back({n.name, n.userInfo});
                                                                 });
        }
    }
    ~CastNotificationRecorder()
    {
        orv::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    }

    std::vector<Entry> entries(const QString& name) const
    {
        std::lock_guard lock(mutex_);
        std::vector<Entry> found;
        for (const Entry& e : entries_) {
            if (e.name == name) found.push_back(e);
        }
        return found;
    }
    size_t count(const QString& name) const { return entries(name).size(); }
    // The player state of the last state notification with a status; -1 when none.
    int64_t lastPlayerState() const
    {
        const auto states = entries(ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia);
        for (auto it = states.rbegin(); it != states.rend(); ++it) {
            if (const auto status = it->status()) return status->playerState();
        }
        return -1;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};
