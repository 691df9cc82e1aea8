// Usage events (category = application name, action, label, value 0) sent to the analytics
// collector named by the settings. With no collector or tracking id set nothing is sent.
// An event never carries anything from the user's own settings.
#pragma once
#include <QByteArray>
#include <QString>

class AnalyticsTracker {
public:
    static void trackEvent(const QString& action, const QString& label);
    // The hit's form body (a null label is sent as "").
    static QByteArray hitFor(const QString& trackingID, const QString& clientID, const QString& action,
                             const QString& label);
};
