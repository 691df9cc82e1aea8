// One entry of the receiver status's application list, as the device reported it.
#pragma once
#include <QJsonArray>
#include <QString>

struct OCMediaReceiverApplication {
    QString appId;
    QString displayName;
    QJsonArray namespaces;  // as received
    QString sessionId;      // not reported by the receiver status
    QString statusText;
    QString transportId;
};
