// A media item reachable through the media proxy under its token ("<md5 of the URI>.<ext>"),
// with the DLNA features for the television that will fetch it. The service's token table
// refers to it without owning it; its destruction removes its entry.
//
// Thread-safety: the fields set at creation are read-only; the requesting device and the
// features that follow it are one guarded group.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Guarded.h"

class ORNXMediaItem;
class ORNXRendererDevice;

class ORNXProxyContext {
public:
    ORNXProxyContext(std::shared_ptr<ORNXMediaItem> mediaItem, const QString& token);
    ~ORNXProxyContext();
    ORNXProxyContext(const ORNXProxyContext&) = delete;
    ORNXProxyContext& operator=(const ORNXProxyContext&) = delete;

    QString token() const { return token_; }
    // 32 random hex digits drawn for this context alone: the signature of its path-encoded
    // proxy URL (ORNXProxyService::mangledUrlForRealUrl), which works while the context lives.
    QString signature() const { return signature_; }
    QString URL() const { return url_; }
    int32_t applicationType() const { return applicationType_; }
    std::shared_ptr<ORNXMediaItem> mediaItem() const { return mediaItem_; }
    QString proxyURL() const;
    void setProxyURL(const QString& url);
    std::optional<QString> dlnaExt() const;
    std::shared_ptr<ORNXRendererDevice> requestingRendererDevice() const;
    // Recomputes the DLNA features for the device's mapped file name.
    void setRequestingRendererDevice(const std::shared_ptr<ORNXRendererDevice>& device);
    // Called once with the token when the context is destroyed (the service removes it).
    void setOnDestroy(std::function<void(const QString& token, const ORNXProxyContext*)> onDestroy);

private:
    struct State {
        QString proxyURL;
        std::optional<QString> dlnaExt;
        std::shared_ptr<ORNXRendererDevice> device;
        std::function<void(const QString&, const ORNXProxyContext*)> onDestroy;
    };
    const std::shared_ptr<ORNXMediaItem> mediaItem_;
    const QString token_;
    const QString signature_;
    const QString url_;
    const int32_t applicationType_;
    orv::Guarded<State> state_;
};
