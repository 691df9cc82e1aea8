#include "server/http/ORNXCMAFResponse.h"

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "server/http/ORNXCMAFReaderPositions.h"
#include "server/http/ORNXCMAFRecord.h"
#include "server/http/ORNXHTTPConnection.h"

ORNXCMAFResponse::ORNXCMAFResponse(const std::shared_ptr<ORNXHTTPConnection>& connection, bool chunked,
                                   std::shared_ptr<ORNXCMAFReaderPositions> places, QString peer)
    : chunked_(chunked),
      places_(chunked ? nullptr : std::move(places)),
      peer_(std::move(peer)),
      connection_(connection)
{
}

void ORNXCMAFResponse::connectionDidClose()
{
    orv::MutexLock lock(mutex_);
    connection_.reset();
}

QByteArray ORNXCMAFResponse::takeAvailableLocked(uint64_t length)
{
    if (uint64_t(availableData_.size()) > length) {
        QByteArray out = availableData_.left(qsizetype(length));
        availableData_.remove(0, qsizetype(length));
        doneFlag_.store(false);
        return out;
    }
    QByteArray out = std::move(availableData_);
    availableData_ = QByteArray();
    doneFlag_.store(!chunked_);
    // The television has its record: its next plain request continues after it.
    if (places_ && !out.isEmpty()) places_->didHandOut(peer_, lastSequenceNumber_, lastWasInitialSegment_);
    return out;
}

QByteArray ORNXCMAFResponse::readDataOfLength(uint64_t length)
{
    int64_t after = OrvantideDelegate::kFirstCMAFRead;
    {
        orv::MutexLock lock(mutex_);
        if (!availableData_.isEmpty()) return takeAvailableLocked(length);
        doneFlag_.store(false);
        if (requestPending_) return {};
        requestPending_ = true;
        after = lastSequenceNumber_;
    }
    if (places_ && after == OrvantideDelegate::kFirstCMAFRead) after = places_->positionOf(peer_);
    const auto delegate = ORNXSDKFacade::hostDelegate();
    std::weak_ptr<ORNXCMAFResponse> weak = weak_from_this();
    const bool taken =
        delegate && delegate->readCMAFFragmentsOfMaxLength(
                        length, after,
                        [weak](const QByteArray& fragment, int64_t startCTS, int64_t duration,
                               int64_t sequenceNumber, int64_t flags) {
                            if (auto self = weak.lock())
                                self->didReceiveFragment(fragment, startCTS, duration, sequenceNumber, flags);
                        });
    if (!taken) {
        // No fragment source: nothing will ever come, so the request ends here rather than
        // holding the connection open without data.
        std::shared_ptr<ORNXHTTPConnection> connection;
        {
            orv::MutexLock lock(mutex_);
            requestPending_ = false;
            connection = connection_.lock();
        }
        ORNXLog(this, QStringLiteral("The host provides no CMAF fragments; ending the response"));
        if (connection) connection->responseDidAbort(this);
    }
    return {};
}

void ORNXCMAFResponse::didReceiveFragment(const QByteArray& fragment, int64_t startCTS, int64_t duration,
                                          int64_t sequenceNumber, int64_t flags)
{
    if (fragment.isEmpty()) {
        // The host has nothing for this stream any more (the session ended, or it makes no
        // CMAF): end the body rather than framing nothing or asking again at once.
        std::shared_ptr<ORNXHTTPConnection> connection;
        {
            orv::MutexLock lock(mutex_);
            connection = connection_.lock();  // the request stays pending: no read asks again
        }
        if (places_) places_->forget(peer_);  // its next request starts the next stream afresh
        ORNXLog(this, QStringLiteral("No more CMAF fragments; ending the response"));
        if (connection) connection->responseDidAbort(this);
        return;
    }
    const auto record = ORNXCMAFRecord::frame(fragment, startCTS, duration, sequenceNumber, flags);
    std::shared_ptr<ORNXHTTPConnection> connection;
    {
        orv::MutexLock lock(mutex_);
        requestPending_ = false;
        lastSequenceNumber_ = sequenceNumber;
        lastWasInitialSegment_ = (flags & ORNXCMAFRecord::kFlagInitialSegment) != 0;
        if (record) availableData_ = ORNXCMAFRecord::DataToXOR(*record);
        connection = connection_.lock();
    }
    if (!record)
        ORNXLog(this, QStringLiteral("Dropped a CMAF fragment of %1 bytes: too long for a record")
                          .arg(fragment.size()));
    if (connection) connection->responseHasAvailableData(this);
}
