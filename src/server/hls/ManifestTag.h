// One tag line of a playlist as the master-playlist filter keeps it.
#pragma once
#include <QString>

class ManifestTag {
public:
    ManifestTag() = default;
    explicit ManifestTag(const QString& tag) : tag_(tag) {}
    virtual ~ManifestTag() = default;

    QString tag() const { return tag_; }
    void setTag(const QString& tag) { tag_ = tag; }
    // A tag a player needs of a master playlist; a variant of a height from 1 to 639 is not.
    bool isValid() const;
    virtual QString stringValue() const { return tag_; }

private:
    QString tag_;
};
