#include "server/hls/ORNVXHLSManifestFilter.h"

#include <QRegularExpression>
#include <QStringList>

ORNVXHLSManifestFilter::ORNVXHLSManifestFilter(const QString& manifest)
    : manifest_(manifest), isMaster_(manifest.contains(QLatin1String("EXT-X-STREAM-INF")))
{
    parseManifestString();
}

void ORNVXHLSManifestFilter::parseManifestString()
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    std::shared_ptr<URLTag> current;
    for (const QString& line : manifest_.split(lineBreak)) {
        if (line.isEmpty()) continue;
        if (line.startsWith(QLatin1String("#EXT"))) {
            storeTag(std::move(current));
            current = std::make_shared<URLTag>(line);
        } else if (line.startsWith(QLatin1Char('#'))) {
            continue;  // a comment
        } else if (current) {
            current->setUrlString(line);
        }
    }
    storeTag(std::move(current));
}

void ORNVXHLSManifestFilter::storeTag(std::shared_ptr<URLTag> tag)
{
    if (!tag) return;
    if (isMaster_ && !tag->isValid()) return;
    tags_.push_back(std::move(tag));
}

QString ORNVXHLSManifestFilter::stringValue() const
{
    QStringList parts;
    for (const auto& tag : tags_) parts << tag->stringValue();
    return parts.join(QLatin1Char('\n'));
}
