// The local HLS wrapper URL of the embedded HTTP server, as the device clients reach it: the
// server layer installs the function that turns a remote HLS URL into the wrapper URL on its
// own server; until it does, a URL passes unchanged. Any thread.
#pragma once
#include <QString>
#include <functional>

class HLSWrapperURLProvider {
public:
    using Function = std::function<QString(const QString& remoteURL)>;

    // nullptr restores the plain URL.
    static void install(Function function);
    static QString encodeToLocalURL(const QString& remoteURL);
};
