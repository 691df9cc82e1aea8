#include "server/hls/ManifestTag.h"

#include <QRegularExpression>
#include <array>

namespace {
// The tags a player needs to pick a variant ("#EXT-X-MEDIA" also covers
// "#EXT-X-MEDIA-SEQUENCE").
constexpr std::array<const char*, 8> kKeptPrefixes = {"#EXTM3U",
                                                      "#EXT-X-VERSION",
                                                      "#EXT-X-MEDIA",
                                                      "#EXT-X-STREAM-INF",
                                                      "#EXT-X-SESSION-DATA",
                                                      "#EXT-X-SESSION-KEY",
                                                      "#EXT-X-INDEPENDENT-SEGMENTS",
                                                      "#EXT-X-START"};
// Variants below this height are too small for a television screen.
constexpr int kMinimumHeight = 640;
}  // namespace

bool ManifestTag::isValid() const
{
    bool known = false;
    for (const char* prefix : kKeptPrefixes)
        if (tag_.startsWith(QLatin1String(prefix))) known = true;
    if (!known) return false;
    if (!tag_.startsWith(QLatin1String("#EXT-X-STREAM-INF"))) return true;
    static const QRegularExpression resolution(QStringLiteral("RESOLUTION=\\d+x\\d+"));
    static const QRegularExpression height(QStringLiteral("\\d+$"));
    const auto match = resolution.match(tag_);
    if (!match.hasMatch()) return true;
    const auto digits = height.match(match.captured(0));
    bool ok = false;
    const qlonglong value = digits.captured(0).toLongLong(&ok);
    return !(ok && value > 0 && value < kMinimumHeight);
}
