// A host delegate that hands every hook to another delegate. A host that only adds to a few
// hooks (notes failures, logs a status) derives from it and overrides just those, so that a hook
// added to OrvantideDelegate is forwarded here, beside the interface, and nowhere else.
#pragma once
#include <memory>
#include <utility>

#include "ORNXCommon/OrvantideDelegate.h"

class OrvantideDelegateForwarder : public OrvantideDelegate {
public:
    explicit OrvantideDelegateForwarder(std::shared_ptr<OrvantideDelegate> inner) : inner_(std::move(inner)) {}

    bool orvantideStatusChanged(int32_t status) override { return inner_->orvantideStatusChanged(status); }
    std::optional<bool> showSDKAlertForType(int32_t type) override { return inner_->showSDKAlertForType(type); }
    bool alertFromSDK(const QString& title, const QString& message, int32_t errorType) override
    {
        return inner_->alertFromSDK(title, message, errorType);
    }
    bool playbackFailedWithError(int32_t code) override { return inner_->playbackFailedWithError(code); }
    bool updateTransportStatus(int32_t status) override { return inner_->updateTransportStatus(status); }
    bool rokuDeviceDidBecomeActive(const QString& uuid) override { return inner_->rokuDeviceDidBecomeActive(uuid); }

    std::optional<bool> willRespondWithResponse(const QString& path) override
    {
        return inner_->willRespondWithResponse(path);
    }
    std::optional<std::shared_ptr<ORNXHTTPResponse>> responseForPath(
        const QString& path, const std::shared_ptr<ORNXHTTPConnection>& connection, bool reset) override
    {
        return inner_->responseForPath(path, connection, reset);
    }

    bool readDataOfLength(uint64_t length, TSDataCompletion completion) override
    {
        return inner_->readDataOfLength(length, std::move(completion));
    }
    bool readCMAFFragmentsOfMaxLength(uint64_t maxLength, int64_t afterSequenceNumber,
                                      CMAFFragmentCompletion completion) override
    {
        return inner_->readCMAFFragmentsOfMaxLength(maxLength, afterSequenceNumber, std::move(completion));
    }

    std::optional<QByteArray> readDataSegmentOfDuration(double& duration) override
    {
        return inner_->readDataSegmentOfDuration(duration);
    }
    bool HLSInitialClear() override { return inner_->HLSInitialClear(); }
    std::optional<QStringList> getKeysForDataSegments() override { return inner_->getKeysForDataSegments(); }
    std::optional<double> durationForElementWithKey(const QString& key) override
    {
        return inner_->durationForElementWithKey(key);
    }
    std::optional<double> durationForThinStream(uint64_t index) override
    {
        return inner_->durationForThinStream(index);
    }

    bool resetStream() override { return inner_->resetStream(); }
    std::optional<bool> isIdle() override { return inner_->isIdle(); }
    bool willStartPlayURL(const QUrl& url) override { return inner_->willStartPlayURL(url); }

private:
    const std::shared_ptr<OrvantideDelegate> inner_;
};
