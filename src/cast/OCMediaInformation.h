// What the receiver application plays: content id (the URL), stream type, content type,
// metadata and custom data as the JSON values the receiver sent, and the duration.
#pragma once
#include <QJsonValue>
#include <QString>
#include <cstdint>

class OCMediaInformation {
public:
    OCMediaInformation(const QString& contentID, int64_t streamType, const QString& contentType,
                       const QJsonValue& metadata, double streamDuration, const QJsonValue& customData)
        : contentID_(contentID),
          streamType_(streamType),
          contentType_(contentType),
          metadata_(metadata),
          streamDuration_(streamDuration),
          customData_(customData)
    {
    }

    const QString& contentID() const { return contentID_; }
    void setContentID(const QString& contentID) { contentID_ = contentID; }
    int64_t streamType() const { return streamType_; }
    const QString& contentType() const { return contentType_; }
    const QJsonValue& metadata() const { return metadata_; }
    double streamDuration() const { return streamDuration_; }  // seconds
    const QJsonValue& customData() const { return customData_; }

private:
    QString contentID_;
    int64_t streamType_;
    QString contentType_;
    QJsonValue metadata_;
    double streamDuration_;
    QJsonValue customData_;
};
