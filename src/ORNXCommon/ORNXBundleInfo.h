// Keys of the application bundle's "Info.plist" (in Paths::bundle()), read once.
#pragma once
#include <QString>
#include <QVariant>

class ORNXBundleInfo {
public:
    static QVariant infoValue(const QString& key);
    // "CFBundleIdentifier", else the application's name.
    static QString bundleIdentifier();
};
