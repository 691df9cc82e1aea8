// One SSDP datagram: an M-SEARCH answer ("HTTP/1.1 200 OK"), a NOTIFY (ssdp:alive or
// ssdp:byebye) or an M-SEARCH request, read from bytes with every size bounded.
//
// Also the rules that turn a search answer's ST and USN into the UUID of the responding
// device, and the M-SEARCH request we send.
#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

class ORNXSsdpMessage {
public:
    enum class Kind { SearchResponse, Notify, Search };

    // Result codes of the search-answer rules (the UPnP stack's own codes).
    static constexpr int kSuccess = 0;
    static constexpr int kFailure = -1;
    static constexpr int kInvalidParameters = -20000;

    // A datagram larger than this is not SSDP we talk to (a typical answer is under 1 KB).
    static constexpr int kMaxDatagramBytes = 8192;
    // Headers beyond this count are dropped; an SSDP answer carries about ten.
    static constexpr int kMaxHeaders = 64;
    // The UUID and type parts of a USN (the stack reads each into at most 199 characters).
    static constexpr int kMaxUsnPart = 199;

    // Reads one datagram; nothing when it is not SSDP (bad start line, oversized, no header end).
    static std::optional<ORNXSsdpMessage> parse(const QByteArray& datagram);

    Kind kind() const { return kind_; }
    int statusCode() const { return statusCode_; }  // answers only
    // The first header of that name (compared without letter case), trimmed; null when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const { return !header(name).isNull(); }
    // CACHE-CONTROL max-age in seconds, or nothing.
    std::optional<int> maxAge() const;

    // The UUID of the device that sent a search answer with these ST and USN values, or the
    // failure code (kFailure) when the USN cannot be read or names another type than ST.
    struct UuidResult {
        int code = kFailure;
        QString uuid;
    };
    static UuidResult uuidFromSearchResponse(const QString& st, const QString& usn);
    // Every rule of a search answer: status, the required headers ST, USN and EXT, the UUID.
    static UuidResult checkSearchResponse(const ORNXSsdpMessage& message);
    // The UUID named by the USN of a NOTIFY: the text after "uuid:" up to "::" (whole when
    // there is none); empty when the USN does not begin with "uuid:".
    static QString uuidFromNotifyUsn(const QString& usn);

    // The M-SEARCH request for `target` with the MX value and the user agent.
    static QByteArray searchRequest(const QString& target, int mx, const QString& userAgent);

private:
    Kind kind_ = Kind::Notify;
    int statusCode_ = 0;
    QList<QPair<QByteArray, QByteArray>> headers_;
};
