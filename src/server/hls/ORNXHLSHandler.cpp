#include "server/hls/ORNXHLSHandler.h"

#include <QVariantMap>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "platform/Check.h"
#include "platform/SerialQueue.h"
#include "server/hls/ORNXHLSStreamDataContainer.h"

ORNXHLSHandler& ORNXHLSHandler::defaultHLSHandler()
{
    static ORNXHLSHandler* handler = new ORNXHLSHandler();  // never destroyed: used until exit
    return *handler;
}

ORNXHLSHandler::ORNXHLSHandler()
    : serialDispatchQueue_(
          std::make_unique<orv::SerialQueue>(QStringLiteral("com.orvantide.HLSScreenGrabberQueue")))
{
}

ORNXHLSHandler::~ORNXHLSHandler()
{
    shouldContinueDataGrabbingForHLS_.store(false);
    serialDispatchQueue_.reset();
}

void ORNXHLSHandler::startScreenGrabbing()
{
    {
        orv::MutexLock lock(mutex_);
        dataSegmentArray_.clear();
    }
    playlistSequencNumber_.store(0);
    if (shouldContinueDataGrabbingForHLS_.exchange(true)) return;  // the loop already runs
    serialDispatchQueue_->async([this] { readNextSegmentForHLS(); });
}

void ORNXHLSHandler::stopScreenGrabbing()
{
    shouldContinueDataGrabbingForHLS_.store(false);
}

float ORNXHLSHandler::durationForThinStream() const
{
    return initialManifest_.load() ? kInitialSegmentDuration : kSegmentDuration;
}

void ORNXHLSHandler::readNextSegmentForHLS()
{
    ORNX_DCHECK_ON(*serialDispatchQueue_);
    // One segment per pass; each pass is its own task so a stop takes effect between them.
    if (!shouldContinueDataGrabbingForHLS_.load()) {
        cleanup();
        return;
    }
    const auto container = readStream(durationForThinStream());
    if (!container) {
        ORNXLog(this, QStringLiteral("The host provides no stream segments; grabbing stopped"));
        shouldContinueDataGrabbingForHLS_.store(false);
        cleanup();
        return;
    }
    placeStreamData(container);
    serialDispatchQueue_->async([this] { readNextSegmentForHLS(); });
}

std::shared_ptr<ORNXHLSStreamDataContainer> ORNXHLSHandler::readStream(double duration)
{
    const auto host = ORNXSDKFacade::hostDelegate();
    if (!host) return nullptr;
    const auto data = host->readDataSegmentOfDuration(duration);
    if (!data) return nullptr;
    return std::make_shared<ORNXHLSStreamDataContainer>(*data, duration, initialManifest_.load());
}

void ORNXHLSHandler::placeStreamData(const std::shared_ptr<ORNXHLSStreamDataContainer>& container)
{
    if (!container) return;
    orv::MutexLock lock(mutex_);
    if (container->initial()) {
        dataSegmentArray_.push_back(container);
        return;
    }
    if (dataSegmentArray_.size() < kWindowThreshold) dataSegmentArray_.push_back(container);
    while (dataSegmentArray_.size() >= kWindowThreshold) {
        dataSegmentArray_.pop_front();
        playlistSequencNumber_.fetch_add(1);
    }
}

QStringList ORNXHLSHandler::getKeysForDataSegments() const
{
    orv::MutexLock lock(mutex_);
    QStringList keys;
    for (const auto& segment : dataSegmentArray_) keys.append(segment->key());
    return keys;
}

QVariantList ORNXHLSHandler::getKeysAndDurationForDataSegments() const
{
    orv::MutexLock lock(mutex_);
    QVariantList list;
    for (const auto& segment : dataSegmentArray_)
        list.append(QVariantMap{{QStringLiteral("Key"), segment->key()},
                                {QStringLiteral("Duration"), segment->duration()}});
    return list;
}

std::optional<QByteArray> ORNXHLSHandler::streamElementWithKey(const QString& key) const
{
    orv::MutexLock lock(mutex_);
    for (const auto& segment : dataSegmentArray_)
        if (segment->key() == key) return segment->theData();
    return std::nullopt;
}

float ORNXHLSHandler::durationForElementWithKey(const QString& key) const
{
    orv::MutexLock lock(mutex_);
    for (const auto& segment : dataSegmentArray_)
        if (segment->key() == key) return float(segment->duration());
    return 0.0f;
}

void ORNXHLSHandler::initialClear()
{
    if (!initialManifest_.exchange(false)) return;
    if (const auto host = ORNXSDKFacade::hostDelegate()) host->HLSInitialClear();
}

void ORNXHLSHandler::deleteElemenWithKey(const QString&)
{
    orv::MutexLock lock(mutex_);
    if (!dataSegmentArray_.empty()) dataSegmentArray_.pop_front();
}

void ORNXHLSHandler::cleanup()
{
    orv::MutexLock lock(mutex_);
    dataSegmentArray_.clear();
}
