#include "server/hls/ORNXHLSPlaylist.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <optional>

#include "ORNXCommon/ORNXLog.h"
#include "server/hls/ORNVXHLSManifestFilter.h"

namespace {
// The digits (with an optional sign) at the start of `text`, white space before them
// skipped, the way a text scanner reads an integer; nothing when there are none.
std::optional<int64_t> scanInteger(QStringView text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*([+-]?\\d+)"));
    const auto match = pattern.match(text.toString());
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong value = match.capturedView(1).toLongLong(&ok);
    return ok ? std::optional<int64_t>(value) : std::nullopt;
}

// A single-precision number at the start of `text`, widened.
std::optional<double> scanFloat(QStringView text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const auto match = pattern.match(text.toString());
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const float value = match.capturedView(1).toFloat(&ok);
    return ok ? std::optional<double>(double(value)) : std::nullopt;
}
}  // namespace

ORNXHLSPlaylist::ORNXHLSPlaylist(const QUrl& url, const QByteArray& data, bool servedByOwnServer)
    : url_(url), servedByOwnServer_(servedByOwnServer)
{
    QElapsedTimer timer;
    timer.start();
    parseData(data);
    ORNXLog(this,
            QStringLiteral("DEBUG: Parsing time: %1").arg(double(timer.nsecsElapsed()) / 1e9, 0, 'f', 2));
}

void ORNXHLSPlaylist::parseData(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError()) {
        ORNXLog(this, QStringLiteral("DEBUG: parsing playlist: %1: not UTF-8 text").arg(url_.toString()));
        return;
    }
    // The head of the playlist is enough to know which one it is; a whole long playlist would
    // cost more to log than to parse.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList excerpt = QStringList{QStringLiteral("DEBUG: parsing playlist: %1").arg(url_.toString())} +
                          text.left(kLoggedPlaylistChars).split(lineBreak);
    if (text.size() > kLoggedPlaylistChars)
        excerpt.append(QStringLiteral("... (%1 more characters)").arg(text.size() - kLoggedPlaylistChars));
    ORNXLog(this, ORNXLogText::lines(excerpt));

    const QStringList lines = text.split(lineBreak);
    QVariantMap attributes;
    std::vector<Item> items;
    double total = 0;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString& line = lines.at(index);
        // The split leaves an empty piece after a final line break; it is no line.
        if (index == lines.size() - 1 && line.isEmpty() && index > 0) break;
        if (line.startsWith(QLatin1Char('#'))) {
            stringRepresentation_ += line + QLatin1Char('\n');
            parseTag(line, attributes, items);
        } else {
            const QString uri = line.trimmed();
            if (!uri.isEmpty()) {
                const QUrl relative(uri, QUrl::StrictMode);
                const QUrl resolved = relative.isValid() ? url_.resolved(relative) : QUrl();
                auto item =
                    std::make_shared<const ORNXHLSPlaylistItem>(resolved, attributes, servedByOwnServer_);
                attributes.clear();
                stringRepresentation_ += resolved.toString(QUrl::FullyEncoded) + QLatin1Char('\n');
                total += item->duration();
                items.push_back(std::move(item));
            }
        }
        if (!valid_) break;
    }

    if (!items.empty() && items.front()->itemType() == ORNXHLSPlaylistItem::VariantPlaylist) {
        std::stable_sort(items.begin(), items.end(),
                         [](const Item& a, const Item& b) { return a->bandwidth() < b->bandwidth(); });
    } else if (endlist_) {
        totalDuration_ = total;
    }
    items_ = std::move(items);
}

void ORNXHLSPlaylist::parseTag(const QString& line, QVariantMap& attributes, std::vector<Item>& items)
{
    if (!line.startsWith(QLatin1String("#EXT"))) return;  // a comment
    const QStringView rest = QStringView(line).mid(4);
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    const QStringView name = (colon < 0 ? rest : rest.left(colon)).trimmed();
    if (name.isEmpty()) {
        valid_ = false;
        ORNXLog(this, QStringLiteral("DEBUG: parsing error!"));
        return;
    }
    if (colon < 0) {
        if (name == QLatin1String("M3U")) {
            valid_ = true;
        } else if (name == QLatin1String("-X-ENDLIST")) {
            endlist_ = true;
        } else if (name == QLatin1String("-X-DISCONTINUITY")) {
            // The entries before it are dropped; their sequence numbers go with them.
            mediaSequence_ += int64_t(items.size());
            items.clear();
        }
        return;
    }
    const QStringView value = rest.mid(colon + 1);
    if (name == QLatin1String("INF")) {
        if (const auto duration = scanFloat(value))
            attributes.insert(QStringLiteral("duration"), *duration);
        else
            attributes.remove(QStringLiteral("duration"));
    } else if (name == QLatin1String("-X-STREAM-INF")) {
        attributes.insert(QStringLiteral("itemType"), quint64(ORNXHLSPlaylistItem::VariantPlaylist));
        parseStreamInfAttributes(value.toString(), attributes);
    } else if (name == QLatin1String("-X-TARGETDURATION")) {
        targetDuration_ = scanInteger(value).value_or(targetDuration_);
    } else if (name == QLatin1String("-X-MEDIA-SEQUENCE")) {
        mediaSequence_ = scanInteger(value).value_or(mediaSequence_);
    } else if (name == QLatin1String("-X-VERSION")) {
        protocolVersion_ = scanInteger(value).value_or(protocolVersion_);
    } else if (name == QLatin1String("-X-PLAYLIST-TYPE")) {
        const QStringView type = value.trimmed();
        if (type == QLatin1String("EVENT"))
            type_ = Event;
        else if (type == QLatin1String("VOD"))
            type_ = VOD;
    }
}

void ORNXHLSPlaylist::parseStreamInfAttributes(const QString& value, QVariantMap& attributes)
{
    // NAME=value pairs separated by commas; a quoted value may hold commas.
    qsizetype pos = 0;
    const qsizetype end = value.size();
    while (pos < end) {
        const qsizetype equals = value.indexOf(QLatin1Char('='), pos);
        if (equals < 0) break;
        const QString name = value.mid(pos, equals - pos).trimmed();
        pos = equals + 1;
        qsizetype valueEnd;
        if (pos < end && value.at(pos) == QLatin1Char('"')) {
            const qsizetype close = value.indexOf(QLatin1Char('"'), pos + 1);
            valueEnd = close < 0 ? end : close + 1;
        } else {
            valueEnd = pos;
        }
        const qsizetype comma = value.indexOf(QLatin1Char(','), valueEnd);
        const qsizetype next = comma < 0 ? end : comma;
        if (name == QLatin1String("BANDWIDTH")) {
            if (const auto bandwidth = scanInteger(QStringView(value).mid(pos, next - pos)))
                attributes.insert(QStringLiteral("bandwidth"), qlonglong(*bandwidth));
        }
        pos = next + 1;
    }
}

bool ORNXHLSPlaylist::isStreamPlaylist() const
{
    return !items_.empty() && items_.front()->itemType() == ORNXHLSPlaylistItem::MediaSegment;
}

bool ORNXHLSPlaylist::isEqualToPlaylist(const ORNXHLSPlaylist& other) const
{
    return mediaSequence_ == other.mediaSequence_ && items_.size() == other.items_.size() &&
           url_.toString(QUrl::FullyEncoded) == other.url_.toString(QUrl::FullyEncoded);
}

bool ORNXHLSPlaylist::containsSequenceNumber(int64_t sequence) const
{
    return sequence >= mediaSequence_ && sequence - mediaSequence_ < int64_t(items_.size());
}

ORNXHLSPlaylist::Item ORNXHLSPlaylist::mediaSegmentWithSequenceNumber(int64_t sequence) const
{
    return containsSequenceNumber(sequence) ? items_.at(size_t(sequence - mediaSequence_)) : nullptr;
}

QUrl ORNXHLSPlaylist::mediaSegmentURLWithSequenceNumber(int64_t sequence) const
{
    const Item item = mediaSegmentWithSequenceNumber(sequence);
    return item ? item->URL() : QUrl();
}

QString ORNXHLSPlaylist::filteredString() const
{
    const QString filtered = ORNVXHLSManifestFilter(stringRepresentation_).stringValue();
    return filtered.contains(QLatin1String("http")) ? filtered : stringRepresentation_;
}

QString ORNXHLSPlaylist::description() const
{
    return QStringLiteral(
               "<ORNXHLSPlaylist: 0x%1> {URL=%2, version=%3, targetDuration=%4, mediaSequence=%5%6}")
        .arg(QString::number(quintptr(this), 16), url_.toString(), QString::number(protocolVersion_),
             QString::number(targetDuration_), QString::number(mediaSequence_),
             endlist_ ? QStringLiteral(", endlist") : QString());
}
