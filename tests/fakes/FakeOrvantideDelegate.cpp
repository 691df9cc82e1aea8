#include "fakes/FakeOrvantideDelegate.h"

namespace {
// A TS read hands out whole 188-byte packets only, at most the length asked.
constexpr uint64_t kTSPacketSize = 188;

QByteArray takeWholePackets(QByteArray& queued, uint64_t length)
{
    const uint64_t wanted =
        std::min<uint64_t>(length, uint64_t(queued.size())) / kTSPacketSize * kTSPacketSize;
    QByteArray out = queued.left(qsizetype(wanted));
    queued.remove(0, qsizetype(wanted));
    return out;
}
}  // namespace

void FakeOrvantideDelegate::setShowAlertAnswer(bool handled)
{
    std::lock_guard lock(mutex_);
    showAlertAnswer_ = handled;
}

void FakeOrvantideDelegate::setIdle(bool idle)
{
    std::lock_guard lock(mutex_);
    idle_ = idle;
}

void FakeOrvantideDelegate::setAnswerEmptyWhenNothingQueued(bool answer)
{
    std::lock_guard lock(mutex_);
    answerEmpty_ = answer;
}

void FakeOrvantideDelegate::queueTSData(const QByteArray& packets, bool use192BytePackets)
{
    std::unique_lock lock(mutex_);
    tsData_.push_back({packets, use192BytePackets});
    if (pendingTS_.empty()) return;
    auto [length, completion] = std::move(pendingTS_.front());
    pendingTS_.pop_front();
    TSChunk& chunk = tsData_.front();
    const QByteArray out = takeWholePackets(chunk.packets, length);
    const bool use192 = chunk.use192;
    if (chunk.packets.isEmpty()) tsData_.pop_front();
    lock.unlock();
    completion(out, use192);
}

void FakeOrvantideDelegate::queueCMAFFragment(const CMAFFragment& fragment)
{
    std::unique_lock lock(mutex_);
    if (pendingCMAF_.empty()) {
        cmafData_.push_back(fragment);
        return;
    }
    auto completion = std::move(pendingCMAF_.front());
    pendingCMAF_.pop_front();
    lock.unlock();
    completion(fragment.bytes, fragment.startCTS, fragment.duration, fragment.sequenceNumber, fragment.flags);
}

#define ORNX_FAKE_READ(Type, name, field)    \
    Type FakeOrvantideDelegate::name() const \
    {                                        \
        std::lock_guard lock(mutex_);        \
        return field;                        \
    }
ORNX_FAKE_READ(std::vector<int32_t>, statuses, statuses_)
ORNX_FAKE_READ(std::vector<int32_t>, alertTypesAsked, alertTypesAsked_)
ORNX_FAKE_READ(std::vector<FakeOrvantideDelegate::Alert>, alerts, alerts_)
ORNX_FAKE_READ(std::vector<int32_t>, playbackErrors, playbackErrors_)
ORNX_FAKE_READ(std::vector<int32_t>, transportStatuses, transportStatuses_)
ORNX_FAKE_READ(std::vector<QString>, activeRokuDevices, activeRokuDevices_)
ORNX_FAKE_READ(std::vector<uint64_t>, tsRequests, tsRequests_)
ORNX_FAKE_READ(std::vector<uint64_t>, cmafRequests, cmafRequests_)
ORNX_FAKE_READ(size_t, pendingTSReads, pendingTS_.size())
ORNX_FAKE_READ(size_t, pendingCMAFReads, pendingCMAF_.size())
ORNX_FAKE_READ(std::vector<int64_t>, cmafReadsAfter, cmafReadsAfter_)
ORNX_FAKE_READ(int, resetStreamCount, resetStreamCount_)
#undef ORNX_FAKE_READ

bool FakeOrvantideDelegate::orvantideStatusChanged(int32_t status)
{
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
    return true;
}

std::optional<bool> FakeOrvantideDelegate::showSDKAlertForType(int32_t type)
{
    std::lock_guard lock(mutex_);
    alertTypesAsked_.push_back(type);
    return showAlertAnswer_;
}

bool FakeOrvantideDelegate::alertFromSDK(const QString& title, const QString& message, int32_t errorType)
{
    std::lock_guard lock(mutex_);
    alerts_.push_back({title, message, errorType});
    return true;
}

bool FakeOrvantideDelegate::playbackFailedWithError(int32_t code)
{
    std::lock_guard lock(mutex_);
    playbackErrors_.push_back(code);
    return true;
}

bool FakeOrvantideDelegate::updateTransportStatus(int32_t transportStatus)
{
    std::lock_guard lock(mutex_);
    transportStatuses_.push_back(transportStatus);
    return true;
}

bool FakeOrvantideDelegate::rokuDeviceDidBecomeActive(const QString& uuid)
{
    std::lock_guard lock(mutex_);
    activeRokuDevices_.push_back(uuid);
    return true;
}

bool FakeOrvantideDelegate::readDataOfLength(uint64_t length, TSDataCompletion completion)
{
    std::unique_lock lock(mutex_);
    tsRequests_.push_back(length);
    if (tsData_.empty()) {
        if (answerEmpty_) {
            lock.unlock();
            completion(QByteArray(), false);
            return true;
        }
        pendingTS_.emplace_back(length, std::move(completion));
        return true;
    }
    TSChunk& chunk = tsData_.front();
    const QByteArray out = takeWholePackets(chunk.packets, length);
    const bool use192 = chunk.use192;
    if (chunk.packets.isEmpty()) tsData_.pop_front();
    lock.unlock();
    completion(out, use192);
    return true;
}

bool FakeOrvantideDelegate::readCMAFFragmentsOfMaxLength(uint64_t maxLength, int64_t afterSequenceNumber,
                                                         CMAFFragmentCompletion completion)
{
    std::unique_lock lock(mutex_);
    cmafRequests_.push_back(maxLength);
    cmafReadsAfter_.push_back(afterSequenceNumber);
    if (cmafData_.empty()) {
        pendingCMAF_.push_back(std::move(completion));
        return true;
    }
    const CMAFFragment fragment = cmafData_.front();
    cmafData_.pop_front();
    lock.unlock();
    completion(fragment.bytes, fragment.startCTS, fragment.duration, fragment.sequenceNumber, fragment.flags);
    return true;
}

bool FakeOrvantideDelegate::resetStream()
{
    std::lock_guard lock(mutex_);
    ++resetStreamCount_;
    return makesKeyFrameOnReset_;
}

void FakeOrvantideDelegate::setMakesKeyFrameOnReset(bool makes)
{
    std::lock_guard lock(mutex_);
    makesKeyFrameOnReset_ = makes;
}

std::optional<bool> FakeOrvantideDelegate::isIdle()
{
    std::lock_guard lock(mutex_);
    return idle_;
}
