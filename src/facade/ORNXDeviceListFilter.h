// The host's device list: the registry's devices of the allowed aliases, one per television.
//
// A Fire TV reached through its receiver app and the same television's DIAL or DLNA entry
// share a host (or, for the "FireTVFling" entry, a friendly name); of such duplicates the one
// whose alias stands earlier in the preference-ordered alias list stays, in the place of the
// first one listed.
#pragma once
#include <QStringList>
#include <memory>
#include <vector>

class ORNXRendererDevice;

class ORNXDeviceListFilter {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    // The Fire TV entry that is matched by friendly name instead of by host.
    static inline const QString kFireTVFlingAlias = QStringLiteral("FireTVFling");

    // Logs the devices that are new or changed since the last call, and those that left (one
    // line each); keeps those whose alias is in `aliases` (exact) and drops duplicates as
    // described above. Registry order, except where a preferred duplicate took the place
    // of an earlier one.
    static std::vector<DevicePtr> devicesForAliases(const std::vector<DevicePtr>& devices,
                                                    const QStringList& aliases);
};
