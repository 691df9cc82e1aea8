// A UPnP protocolInfo value, "<protocol>:<network>:<contentFormat>:<additionalInfo>", e.g.
// "http-get:*:video/mp4:DLNA.ORG_OP=01;DLNA.ORG_CI=0".
#pragma once
#include <QString>
#include <optional>

#include "ORNXModel/upnp/ORNXDlnaTables.h"

class ORNXProtocolInfo {
public:
    ORNXProtocolInfo() = default;
    ORNXProtocolInfo(QString protocol, QString mask, QString contentType, QString extra);
    // Splits the text at ":"; none unless it gives exactly four fields.
    static std::optional<ORNXProtocolInfo> fromString(const QString& text);

    // "http-get:*:<MIME type of the file name>:<DLNA extension or *>".
    static ORNXProtocolInfo getProtocolInfo(const QString& fileName, bool withDlnaExtension = true,
                                            ORNXDeviceSignature signature = ORNXDeviceSignatureUnknown);
    // "http-get:*:<mimeType>:<DLNA extension or *>".
    static ORNXProtocolInfo getProtocolInfoFromMimeType(const QString& mimeType,
                                                        bool withDlnaExtension = true);

    const QString& getProtocol() const { return protocol_; }
    const QString& getMask() const { return mask_; }
    const QString& getContentType() const { return contentType_; }
    const QString& getExtra() const { return extra_; }
    // The DLNA.ORG_PN value of the fourth field, empty when there is none.
    QString getDLNA_PN() const;
    QString toString() const;

private:
    QString protocol_;
    QString mask_;
    QString contentType_;
    QString extra_;
};
