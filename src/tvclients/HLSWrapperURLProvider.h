// The local HLS wrapper URL of the embedded HTTP server, as the device clients reach it: the
// server's wrapper, signed by the playback's wrapper context, unless a function is installed
// in its place (tests install one to see what a device is handed). Any thread.
#pragma once
#include <QString>
#include <functional>

class ORNXHLSWrapperContext;

class HLSWrapperURLProvider {
public:
    using Function = std::function<QString(const QString& remoteURL)>;

    // nullptr restores the server's wrapper.
    static void install(Function function);
    static QString encodeToLocalURL(const QString& remoteURL, const ORNXHLSWrapperContext& context);
};
