// A tag line with the URI line that followed it, if any.
#pragma once
#include <QString>

#include "server/hls/ManifestTag.h"

class URLTag : public ManifestTag {
public:
    using ManifestTag::ManifestTag;
    QString urlString() const { return urlString_; }
    void setUrlString(const QString& url) { urlString_ = url; }
    // The tag line, then "\n" and the URI when there is one.
    QString stringValue() const override
    {
        return urlString_.isEmpty() ? tag() : tag() + QLatin1Char('\n') + urlString_;
    }

private:
    QString urlString_;
};
