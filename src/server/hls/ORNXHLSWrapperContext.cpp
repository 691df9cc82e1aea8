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

QString ORNXHLSWrapperContext::sign(const QString& urlText) const
{
    return ORNXURLSignature::sign(urlText, key_);
}

std::shared_ptr<ORNXHLSWrapperContext> ORNXHLSWrapperContext::signerOf(const QString& urlText,
                                                                       const QString& signature)
{
    if (!ORNXURLSignature::looksLikeSignature(signature)) return nullptr;
    std::vector<std::shared_ptr<ORNXHLSWrapperContext>> candidates;
    live().read([&](const Live& l) {
        for (const auto& [context, weak] : l)
            if (auto held = weak.lock()) candidates.push_back(std::move(held));
    });
    // Checked outside the lock; the last reference to a candidate may drop here as well.
    for (auto& candidate : candidates)
        if (ORNXURLSignature::verify(urlText, signature, candidate->key_)) return candidate;
    return nullptr;
}
