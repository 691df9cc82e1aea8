// The application delegate's class services that every screen and the pipeline use: the
// registered defaults, the application's names, its folders and a system description for
// diagnostic reports. The tray shell itself is ApplicationShell (app/ui).
#pragma once
#include <QString>
#include <vector>

class AppDelegate {
public:
    // Registers the defaults of the standard settings: "videoStreamHeight" 1080,
    // "enableAudio" NO, "fillTvScreen" NO, "lastUsedMainWindowTab" 0,
    // "SuppressInstallNativePlayerRecommendation" NO, "AliasFireTV" NO, "deviceType" "MacOS"
    // (the sender type our receiver apps know), "orientation" "landscape", and every
    // endpoint of AppEndpoints empty.
    static void registerDefaults();

    // Qt's application name; "Orvantide" when it has none.
    static QString applicationName();
    // The identifier bulletins name the application by.
    static QString bundleIdentifier();
    static QString applicationVersion();
    static QString buildVersion();

    // "<Application Support>/Orvantide/<application name>", created with its parents when
    // missing; a null QString when the path is not a folder or cannot be created (logged).
    static QString applicationSupportDirectory();
    // This process's private folder (mode 0700, unique, made once; any thread) in the user's
    // cache folder ($XDG_CACHE_HOME/Orvantide): remuxed films are as large as the films
    // themselves, too large for $XDG_RUNTIME_DIR, a small memory-backed folder. Only when the
    // cache folder cannot be used: under $XDG_RUNTIME_DIR, else the system's temporary folder.
    // Null when none can be made: nothing then falls back to a shared, predictable path.
    // Folders that earlier runs left behind (a crash, a kill) are removed when it is made.
    static QString temporaryDirectory();
    // Removes the private folder and everything in it (at quit).
    static void removeTemporaryDirectory();
    // Removes the private folders in `base` whose run has ended (nothing holds their lock).
    static void removeLeftoverTemporaryFolders(const QString& base);
    // "MediaFiles" inside temporaryDirectory(), created when missing; null otherwise.
    static QString httpServerRootDirectory();
    // Makes sure a directory exists at `path` (a file in the way is replaced); true when one does.
    static bool ensureDirectoryExistsAtPath(const QString& path);

    // The running system, e.g. "Debian GNU/Linux 12 (bookworm), kernel 6.1.0"; empty when unknown.
    static QString osVersion();
    // The operating system's version numbers (major, minor, patch; missing ones 0).
    static std::vector<int> osVersionNumbers();
    // Hardware and software of this computer for a diagnostic report.
    static QString systemProfileInfo();
};
