// The relay sessions this client joined, in join order (duplicates kept), under the key
// "ONN.sessions" of a settings store. A session id admits whoever holds it to the session,
// so it lives only in the store's file, readable by the user alone (settings files are
// written 0600), and never in the log.
#pragma once
#include <QStringList>

namespace orv {
class Settings;
}

class RelaySessionStore {
public:
    static inline const QString kKey = QStringLiteral("ONN.sessions");

    explicit RelaySessionStore(orv::Settings& settings) : settings_(settings) {}
    // The app-group suite named by the bundle's "SettingsGroupID" (the standard store when the
    // bundle names none).
    static orv::Settings& standardSettings();

    QStringList sessionIDs() const;
    void rememberSessionID(const QString& sessionID);
    void clearPreviousSessionIDs();

private:
    orv::Settings& settings_;
};
