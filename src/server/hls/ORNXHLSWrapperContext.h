// One playback of a wrapped HLS source: the key that every wrapper URL of that playback is
// signed with (ORNXURLSignature), the playlist's own and those of the playlists, segments and
// keys fetched through it. The wrapper serves a URL only while the context that signed it
// lives: the device client that hands the URL over holds its context for the playback and
// lets it go when the playback ends (a stop, another load), and from then on every URL of
// that playback answers 403, as the media proxy's URLs die with their proxy context.
//
// A signature also says whether its URL may lead to our own HTTP server on this machine (a
// scope, part of what is signed): a URL the app wrapped itself may, and so may a URI of a
// playlist that our own server served; a URI of a playlist from any other server never does,
// whatever its host resolves to when it is fetched.
//
// Thread-safe: the key is fixed at creation; the table of live contexts has its own lock.
#pragma once
#include <QString>
#include <memory>

#include "ORNXCommon/ORNXFetchTarget.h"

class ORNXHLSWrapperContext {
public:
    static std::shared_ptr<ORNXHLSWrapperContext> create();
    ~ORNXHLSWrapperContext();
    ORNXHLSWrapperContext(const ORNXHLSWrapperContext&) = delete;
    ORNXHLSWrapperContext& operator=(const ORNXHLSWrapperContext&) = delete;

    QString sign(const QString& urlText, ORNXFetchTarget::OwnServer scope) const;
    // The live context whose signature of `urlText` is `signature`, or nullptr; `scope`, when
    // given, receives the scope signed. Every live context is tried: a household plays a few
    // wrapped sources at a time.
    static std::shared_ptr<ORNXHLSWrapperContext> signerOf(const QString& urlText, const QString& signature,
                                                           ORNXFetchTarget::OwnServer* scope = nullptr);

private:
    ORNXHLSWrapperContext();
    const QString key_;
};
