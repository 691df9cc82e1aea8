// The MIME and DLNA tables of the UPnP layer: the MIME type for a file extension (with the
// per-device exceptions), and the DLNA content features (the fourth protocolInfo field) for a
// MIME type.
#pragma once
#include <QString>
#include <optional>

// Devices whose MIME expectations differ from the common table.
enum ORNXDeviceSignature : int {
    ORNXDeviceSignatureUnknown = 0,
    ORNXDeviceSignatureSamsung = 6,  // the value the media model passes for the "SamsungTV" alias
};

namespace ORNXDlnaTables {

// The MIME type for a file extension (without the dot, any letter case), or none when the
// table does not know it.
std::optional<QString> mimeTypeForExtension(const QString& extension,
                                            ORNXDeviceSignature signature = ORNXDeviceSignatureUnknown);
// The MIME type for a file name or path by its extension; "application/octet-stream" when
// the extension is missing or unknown.
QString mimeTypeForFileName(const QString& fileName,
                            ORNXDeviceSignature signature = ORNXDeviceSignatureUnknown);
// The fourth protocolInfo field for a MIME type: the DLNA profile, operations and flags for
// types that have a DLNA media format profile, "*" for every other type.
QString dlnaExtensionForMimeType(const QString& mimeType);

}  // namespace ORNXDlnaTables
