// A host delegate that implements every hook, records the calls and serves scripted stream
// data. (A delegate that implements nothing is a plain OrvantideDelegate.)
//
// Data hooks: queued data is handed to the completion at once, on the caller's thread. With
// nothing queued the completion is kept, and the next queueTSData/queueCMAFFragment call
// completes it on the queuing thread: that is "later, from another thread" for the reader.
// Thread-safe; completions run without the fake's lock held.
#pragma once
#include <QByteArray>
#include <QString>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "ORNXCommon/OrvantideDelegate.h"

class FakeOrvantideDelegate : public OrvantideDelegate {
public:
    struct Alert {
        QString title;
        QString message;
        int32_t type;
    };
    struct CMAFFragment {
        QByteArray bytes;
        int64_t startCTS = 0;
        int64_t duration = 0;
        int64_t sequenceNumber = 0;
        int64_t flags = 0;
    };

    // Scripted answers.
    void setShowAlertAnswer(bool handled);
    void setIdle(bool idle);
    // With nothing queued, answer a TS read at once with no packets (an idle host) instead of
    // keeping it for the next queueTSData.
    void setAnswerEmptyWhenNothingQueued(bool answer);
    void queueTSData(const QByteArray& packets, bool use192BytePackets = false);
    void queueCMAFFragment(const CMAFFragment& fragment);

    // What the SDK did.
    std::vector<int32_t> statuses() const;
    std::vector<int32_t> alertTypesAsked() const;  // showSDKAlertForType arguments, in call order
    std::vector<Alert> alerts() const;
    std::vector<int32_t> playbackErrors() const;
    std::vector<int32_t> transportStatuses() const;
    std::vector<QString> activeRokuDevices() const;
    std::vector<uint64_t> tsRequests() const;    // requested lengths, in call order
    std::vector<uint64_t> cmafRequests() const;  // requested maximum lengths
    std::vector<int64_t> cmafReadsAfter() const;  // the readers' last sequence numbers, in call order
    size_t pendingTSReads() const;
    size_t pendingCMAFReads() const;
    int resetStreamCount() const;
    // What resetStream answers: whether the host makes a key frame for a new reader (by
    // default it does not, as a host whose stream has no key frames to offer).
    void setMakesKeyFrameOnReset(bool makes);

    // OrvantideDelegate
    bool orvantideStatusChanged(int32_t status) override;
    std::optional<bool> showSDKAlertForType(int32_t type) override;
    bool alertFromSDK(const QString& title, const QString& message, int32_t errorType) override;
    bool playbackFailedWithError(int32_t code) override;
    bool updateTransportStatus(int32_t transportStatus) override;
    bool rokuDeviceDidBecomeActive(const QString& uuid) override;
    bool readDataOfLength(uint64_t length, TSDataCompletion completion) override;
    bool readCMAFFragmentsOfMaxLength(uint64_t maxLength, int64_t afterSequenceNumber,
                                      CMAFFragmentCompletion completion) override;
    bool resetStream() override;
    std::optional<bool> isIdle() override;

private:
    struct TSChunk {
        QByteArray packets;
        bool use192 = false;
    };
    mutable std::mutex mutex_;
    bool showAlertAnswer_ = false;
    bool idle_ = true;
    bool answerEmpty_ = false;
    std::deque<TSChunk> tsData_;
    std::deque<CMAFFragment> cmafData_;
    std::deque<std::pair<uint64_t, TSDataCompletion>> pendingTS_;
    std::deque<CMAFFragmentCompletion> pendingCMAF_;
    std::vector<int64_t> cmafReadsAfter_;
    std::vector<int32_t> statuses_;
    std::vector<int32_t> alertTypesAsked_;
    std::vector<Alert> alerts_;
    std::vector<int32_t> playbackErrors_;
    std::vector<int32_t> transportStatuses_;
    std::vector<QString> activeRokuDevices_;
    std::vector<uint64_t> tsRequests_;
    std::vector<uint64_t> cmafRequests_;
    int resetStreamCount_ = 0;
    bool makesKeyFrameOnReset_ = false;
};
