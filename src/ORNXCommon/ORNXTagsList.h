// Holds an ordered list of tags for a host application.
#pragma once
#include <QVariantList>

class ORNXTagsList {
public:
    explicit ORNXTagsList(QVariantList tags) : tags_(std::move(tags)) {}
    const QVariantList& getTags() const { return tags_; }

private:
    QVariantList tags_;
};
