// The application delegate's class operations that the pipeline relies on.
#pragma once
#include <QString>

class AppDelegate {
public:
    // Registers the defaults of the standard settings: "videoStreamHeight" 1080,
    // "enableAudio" NO, "fillTvScreen" NO.
    static void registerDefaults();
    // "<Application Support>/Orvantide/<application name>", created with its parents when
    // missing; a null QString when the path is not a folder or cannot be created (logged).
    static QString applicationSupportDirectory();
};
