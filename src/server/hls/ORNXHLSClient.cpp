#include "server/hls/ORNXHLSClient.h"

#include <QDateTime>
#include <QTimeZone>
#include <vector>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXSecurityUtils.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "platform/Clock.h"
#include "server/hls/ORNXHLSClientContext.h"

namespace {
// The reference date of the id formula: 1 January 2001, 00:00 UTC.
const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}
}  // namespace

ORNXHLSClient& ORNXHLSClient::sharedClient()
{
    static ORNXHLSClient* client = new ORNXHLSClient();  // never destroyed: used until exit
    return *client;
}

QString ORNXHLSClient::generateIDForContext(const ORNXHLSClientContext& context, int64_t counter)
{
    const double seconds = double(referenceDate().msecsTo(orv::wallNow())) / 1000.0;
    const QString text = context.playlistURL().toString(QUrl::FullyEncoded) +
                         QString::number(seconds, 'f', 6) + QString::number(counter);
    return ORNXSecurityUtils::stringToSha1(text);
}

void ORNXHLSClient::addContext(const std::shared_ptr<ORNXHLSClientContext>& context)
{
    orv::MutexLock lock(mutex_);
    int64_t counter = 0;
    QString candidate;
    do {
        candidate = generateIDForContext(*context, counter++);
    } while (contexts_.count(candidate));
    context->setContextID(candidate);
    contexts_.emplace(candidate, context);
}

std::shared_ptr<ORNXHLSClientContext> ORNXHLSClient::createContextWithPlaylistURL(
    const QUrl& playlistURL, const std::shared_ptr<ORNXRendererDevice>& device)
{
    auto context = std::make_shared<ORNXHLSClientContext>(playlistURL);
    if (device) {
        const auto alias =
            ORNXRendererCapabilitiesManager::defaultManager().aliasForRendererDevice(device.get());
        context->setRendererAlias(alias.value_or(QString()));
    }
    addContext(context);

    if (context->isMirrorContext()) {
        // One screen is mirrored at a time: an older mirror context's buffer is of no more use.
        std::vector<std::shared_ptr<ORNXHLSClientContext>> older;
        {
            orv::MutexLock lock(mutex_);
            for (auto it = contexts_.begin(); it != contexts_.end();) {
                if (it->second != context && it->second->isMirrorContext()) {
                    older.push_back(it->second);
                    it = contexts_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const auto& old : older) {
            ORNXLog(this, QStringLiteral("Closing earlier mirror context %1").arg(old->contextID()));
            old->close();
        }
    }
    return context;
}

std::shared_ptr<ORNXHLSClientContext> ORNXHLSClient::contextWithID(const QString& contextID) const
{
    orv::MutexLock lock(mutex_);
    auto it = contexts_.find(contextID);
    return it == contexts_.end() ? nullptr : it->second;
}

void ORNXHLSClient::closeContextWithID(const QString& contextID)
{
    std::shared_ptr<ORNXHLSClientContext> context;
    {
        orv::MutexLock lock(mutex_);
        auto it = contexts_.find(contextID);
        if (it == contexts_.end()) return;
        context = it->second;
        contexts_.erase(it);
    }
    context->close();  // outside the lock: it stops connections, which may look contexts up
}

void ORNXHLSClient::closeIdleContexts()
{
    const int64_t now = orv::nowNs();
    std::vector<std::shared_ptr<ORNXHLSClientContext>> idle;
    {
        orv::MutexLock lock(mutex_);
        for (auto it = contexts_.begin(); it != contexts_.end();) {
            if (it->second->isMirrorContext() && it->second->hasBeenIdle(now, kIdleContextTimeoutNs)) {
                idle.push_back(it->second);
                it = contexts_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& context : idle) {
        ORNXLog(this, QStringLiteral("Closing mirror context %1: no reader for %2 s")
                          .arg(context->contextID())
                          .arg(kIdleContextTimeoutNs / 1'000'000'000));
        context->close();
    }
}

size_t ORNXHLSClient::contextCount() const
{
    orv::MutexLock lock(mutex_);
    return contexts_.size();
}
