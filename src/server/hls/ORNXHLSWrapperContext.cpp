#include "server/hls/ORNXHLSWrapperContext.h"

#include <map>
#include <vector>

#include "platform/Guarded.h"
#include "server/proxy/ORNXURLSignature.h"

namespace {
using Live = std::map<const ORNXHLSWrapperContext*, std::weak_ptr<ORNXHLSWrapperContext>>;
orv::Guarded<Live>& live()
{
    static auto* table = new orv::Guarded<Live>();  // never destroyed: contexts may end at exit
    return *table;
}
}  // namespace

ORNXHLSWrapperContext::ORNXHLSWrapperContext() : key_(ORNXURLSignature::random()) {}

std::shared_ptr<ORNXHLSWrapperContext> ORNXHLSWrapperContext::create()
{
    std::shared_ptr<ORNXHLSWrapperContext> context(new ORNXHLSWrapperContext());
    live().with([&](Live& l) { l[context.get()] = context; });
    return context;
}

ORNXHLSWrapperContext::~ORNXHLSWrapperContext()
{
    live().with([this](Live& l) { l.erase(this); });
}

namespace {
// What is signed: the scope, then the URL.
QString signedText(const QString& urlText, ORNXFetchTarget::OwnServer scope)
{
    return (scope == ORNXFetchTarget::OwnServer::Reachable ? QStringLiteral("own-server\n")
                                                           : QStringLiteral("elsewhere\n")) +
           urlText;
}
}  // namespace

QString ORNXHLSWrapperContext::sign(const QString& urlText, ORNXFetchTarget::OwnServer scope) const
{
    return ORNXURLSignature::sign(signedText(urlText, scope), key_);
}

std::shared_ptr<ORNXHLSWrapperContext> ORNXHLSWrapperContext::signerOf(const QString& urlText,
                                                                       const QString& signature,
                                                                       ORNXFetchTarget::OwnServer* scope)
{
    if (!ORNXURLSignature::looksLikeSignature(signature)) return nullptr;
    std::vector<std::shared_ptr<ORNXHLSWrapperContext>> candidates;
    live().read([&](const Live& l) {
        for (const auto& [context, weak] : l)
            if (auto held = weak.lock()) candidates.push_back(std::move(held));
    });
    // Checked outside the lock; the last reference to a candidate may drop here as well.
    for (auto& candidate : candidates) {
        for (const auto signedScope :
             {ORNXFetchTarget::OwnServer::Refused, ORNXFetchTarget::OwnServer::Reachable}) {
            if (!ORNXURLSignature::verify(signedText(urlText, signedScope), signature, candidate->key_))
                continue;
            if (scope) *scope = signedScope;
            return candidate;
        }
    }
    return nullptr;
}
