// Filters a master playlist for a television: keeps only the tags a player needs to choose
// a variant and drops the variants smaller than 640 lines (with their URIs). A media
// playlist keeps every tag; comments and blank lines go in both.
#pragma once
#include <QString>
#include <memory>
#include <vector>

#include "server/hls/URLTag.h"

class ORNVXHLSManifestFilter {
public:
    explicit ORNVXHLSManifestFilter(const QString& manifest);

    QString Manifest() const { return manifest_; }
    const std::vector<std::shared_ptr<URLTag>>& tags() const { return tags_; }
    // The kept tags joined with "\n", without a final line break.
    QString stringValue() const;

private:
    void parseManifestString();
    void storeTag(std::shared_ptr<URLTag> tag);

    const QString manifest_;
    const bool isMaster_;
    std::vector<std::shared_ptr<URLTag>> tags_;
};
