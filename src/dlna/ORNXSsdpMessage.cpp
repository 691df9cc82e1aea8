#include "dlna/ORNXSsdpMessage.h"

#include <QRegularExpression>

namespace {
constexpr int kUsnPrefix = 5;         // "uuid:"
constexpr int kDoubleUsnPrefix = 10;  // "uuid:uuid:", a USN some devices send

// Reads "<uuid>::<type>" from `text`: the UUID up to the first colon, two colons, the type
// up to white space; each part 1..kMaxUsnPart characters. Nothing when that does not fit.
std::optional<std::pair<QString, QString>> readUsnParts(const QString& text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0 || colon > ORNXSsdpMessage::kMaxUsnPart) return std::nullopt;
    if (text.mid(colon, 2) != QLatin1String("::")) return std::nullopt;
    QString type = text.mid(colon + 2);
    for (int i = 0; i < type.size(); ++i) {
        if (type.at(i).isSpace()) {
            type.truncate(i);
            break;
        }
    }
    if (type.isEmpty()) return std::nullopt;
    type.truncate(ORNXSsdpMessage::kMaxUsnPart);
    return std::pair(text.left(colon), type);
}
}  // namespace

std::optional<ORNXSsdpMessage> ORNXSsdpMessage::parse(const QByteArray& datagram)
{
    if (datagram.size() > kMaxDatagramBytes) return std::nullopt;
    const int headEnd = datagram.indexOf("\r\n\r\n");
    const QByteArray head = headEnd >= 0 ? datagram.left(headEnd) : datagram;
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty()) return std::nullopt;

    ORNXSsdpMessage message;
    const QByteArray start = lines.first().trimmed();
    if (start.startsWith("HTTP/1.")) {
        const QList<QByteArray> parts = start.split(' ');
        bool ok = false;
        message.statusCode_ = parts.size() >= 2 ? parts.at(1).toInt(&ok) : 0;
        if (!ok) return std::nullopt;
        message.kind_ = Kind::SearchResponse;
    } else if (start.startsWith("NOTIFY ")) {
        message.kind_ = Kind::Notify;
    } else if (start.startsWith("M-SEARCH ")) {
        message.kind_ = Kind::Search;
    } else {
        return std::nullopt;
    }
    for (int i = 1; i < lines.size() && message.headers_.size() < kMaxHeaders; ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0) continue;  // not a header line: skipped, as HTTP readers do
        message.headers_.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return message;
}

QByteArray ORNXSsdpMessage::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers_)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value.isNull() ? QByteArray("") : value;
    return {};
}

std::optional<int> ORNXSsdpMessage::maxAge() const
{
    static const QRegularExpression pattern(QStringLiteral("max-age\\s*=\\s*(\\d{1,9})"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(header("CACHE-CONTROL")));
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toInt();
}

ORNXSsdpMessage::UuidResult ORNXSsdpMessage::uuidFromSearchResponse(const QString& st, const QString& usn)
{
    const bool wholeUsn =
        st.compare(QLatin1String("roku:ecp"), Qt::CaseInsensitive) == 0 ||
        st.compare(QLatin1String("urn:dial-multiscreen-org:device:dial:1"), Qt::CaseInsensitive) == 0 ||
        usn.compare(st, Qt::CaseInsensitive) == 0;
    if (wholeUsn) return {kSuccess, usn.mid(kUsnPrefix)};

    auto parts = readUsnParts(usn.mid(kUsnPrefix));
    if (!parts) parts = readUsnParts(usn.mid(kDoubleUsnPrefix));
    if (!parts) return {kFailure, {}};
    if (parts->second.compare(st, Qt::CaseInsensitive) != 0) return {kFailure, {}};
    return {kSuccess, parts->first};
}

ORNXSsdpMessage::UuidResult ORNXSsdpMessage::checkSearchResponse(const ORNXSsdpMessage& message)
{
    if (message.kind() != Kind::SearchResponse) return {kInvalidParameters, {}};
    if (message.statusCode() < 200 || message.statusCode() > 299) return {kFailure, {}};
    if (!message.hasHeader("ST") || !message.hasHeader("USN") || !message.hasHeader("EXT"))
        return {kInvalidParameters, {}};
    return uuidFromSearchResponse(QString::fromUtf8(message.header("ST")),
                                  QString::fromUtf8(message.header("USN")));
}

QString ORNXSsdpMessage::uuidFromNotifyUsn(const QString& usn)
{
    if (!usn.startsWith(QLatin1String("uuid:"), Qt::CaseInsensitive)) return {};
    QString rest = usn.mid(kUsnPrefix);
    const int separator = rest.indexOf(QLatin1String("::"));
    if (separator >= 0) rest.truncate(separator);
    return rest.left(kMaxUsnPart);
}

QByteArray ORNXSsdpMessage::searchRequest(const QString& target, int mx, const QString& userAgent)
{
    QByteArray request =
        "M-SEARCH * HTTP/1.1\r\n"
        "HOST: 239.255.255.250:1900\r\n"
        "MAN: \"ssdp:discover\"\r\n";
    request += "MX: " + QByteArray::number(mx) + "\r\n";
    request += "ST: " + target.toUtf8() + "\r\n";
    request += "USER-AGENT: " + userAgent.toUtf8() + "\r\n\r\n";
    return request;
}
