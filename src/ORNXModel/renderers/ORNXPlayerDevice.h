// What playlists, the player-device registry and the player capability cache need of any
// player. Every ORNXRendererDevice is one.
#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ORNXModel/ORNXCodec.h"

class ORNXPlayerDevice {
public:
    virtual ~ORNXPlayerDevice() = default;

    virtual std::optional<QString> name() const = 0;
    virtual std::optional<QString> uuid() const = 0;
    virtual ORNXCodecList supportedCodecs() const = 0;
    virtual std::optional<QStringList> supportedContainers() const = 0;
    virtual std::optional<QStringList> supportedProtocols() const = 0;
    // 1 is a mobile device, 2 a renderer device; other values are devices of no known kind.
    virtual int32_t deviceType() const = 0;
    // Protocol-info object of the player; nothing sets it, so it is an invalid value.
    virtual QVariant protocolInfo() const = 0;
    // How log lines show the player: its name and UUID unless the player describes itself.
    virtual QString description() const
    {
        return QStringLiteral("%1 (%2)").arg(name().value_or(QStringLiteral("(null)")),
                                             uuid().value_or(QStringLiteral("(null)")));
    }
};
