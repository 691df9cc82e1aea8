// One transport-stream segment of the HLS screen handler's window.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>

class ORNXHLSStreamDataContainer {
public:
    // A new UUID string as key and the current time as creation date.
    ORNXHLSStreamDataContainer(const QByteArray& data, double duration, bool initial);

    QByteArray theData() const { return theData_; }
    double duration() const { return duration_; }
    QString key() const { return key_; }
    QDateTime createDate() const { return createDate_; }
    bool initial() const { return initial_; }

private:
    const QByteArray theData_;
    const double duration_;
    const QString key_;
    const QDateTime createDate_;
    const bool initial_;
};
