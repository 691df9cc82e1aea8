// One UPnP action sent to a device's service, and what came back: the result code, the
// device's own error code and description for a SOAP fault, and the output arguments.
#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

struct ORNXUPnPActionCall {
    // Result codes (the UPnP stack's own): success, a generic failure, no answer in time.
    static constexpr int kSuccess = 0;
    static constexpr int kFailure = -1;
    static constexpr int kTimeout = -20014;

    using Arguments = QList<QPair<QString, QString>>;

    QString name;  // "GetTransportInfo"
    QString serviceType;
    QUrl controlURL;
    QString deviceUUID;
    Arguments inputs;

    // Filled when the answer arrived.
    int result = kFailure;
    int errorCode = 0;  // the device's UPnP error code of a SOAP fault (401, 714, ...)
    QString errorDescription;
    Arguments outputs;
    // The failure came from the UPnP library being down (not started, or stopped while the
    // action was in flight), not from the device: worth asking again once it runs.
    bool libraryDown = false;

    // The output argument of that name; null when absent.
    QString output(const QString& argument) const
    {
        for (const auto& [key, value] : outputs)
            if (key == argument) return value;
        return {};
    }
    void setOutput(const QString& argument, const QString& value)
    {
        for (auto& [key, old] : outputs)
            if (key == argument) {
                old = value;
                return;
            }
        outputs.append({argument, value});
    }
};
