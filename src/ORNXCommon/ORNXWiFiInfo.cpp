#include "ORNXCommon/ORNXWiFiInfo.h"

#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Closes the query socket however the function returns.
struct SocketGuard {
    int fd;
    ~SocketGuard()
    {
        if (fd >= 0) ::close(fd);
    }
};

bool prepareRequest(iwreq& request, const QByteArray& name)
{
    std::memset(&request, 0, sizeof(request));
    if (name.isEmpty() || name.size() >= IFNAMSIZ) return false;
    std::memcpy(request.ifr_name, name.constData(), size_t(name.size()));
    return true;
}

}  // namespace

QString ORNXWiFiInfo::modeForProtocolName(const QString& protocolName)
{
    // Newest standard first: a driver lists every band it supports ("802.11bgn").
    const QString suffix = protocolName.section(QStringLiteral("802.11"), 1).trimmed();
    if (suffix.contains(QStringLiteral("ac"))) return QStringLiteral("802.11ac");
    if (suffix.contains(QLatin1Char('n'))) return QStringLiteral("802.11n");
    if (suffix.contains(QLatin1Char('g'))) return QStringLiteral("802.11g");
    if (suffix.contains(QLatin1Char('b'))) return QStringLiteral("802.11b");
    if (suffix.contains(QLatin1Char('a'))) return QStringLiteral("802.11a");
    return QStringLiteral("?unknown mode?");
}

ORNXWiFiInfo ORNXWiFiInfo::forInterface(const QString& interfaceName)
{
    ORNXWiFiInfo info;
    info.physicalMode = QStringLiteral("?unknown mode?");
    const QByteArray name = interfaceName.toLocal8Bit();
    SocketGuard socket{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) return info;

    iwreq request;
    if (!prepareRequest(request, name) || ::ioctl(socket.fd, SIOCGIWNAME, &request) < 0)
        return info;  // not a wireless interface
    info.isWireless = true;
    info.physicalMode =
        modeForProtocolName(QString::fromLatin1(request.u.name, int(strnlen(request.u.name, IFNAMSIZ))));

    char essid[IW_ESSID_MAX_SIZE + 1] = {};
    prepareRequest(request, name);
    request.u.essid.pointer = essid;
    request.u.essid.length = IW_ESSID_MAX_SIZE;
    if (::ioctl(socket.fd, SIOCGIWESSID, &request) >= 0 && request.u.essid.flags != 0) {
        const size_t length = std::min<size_t>(request.u.essid.length, IW_ESSID_MAX_SIZE);
        info.ssid = QString::fromUtf8(essid, int(length));
    }

    prepareRequest(request, name);
    if (::ioctl(socket.fd, SIOCGIWRATE, &request) >= 0 && request.u.bitrate.value > 0)
        info.transmitRateMbps = int(request.u.bitrate.value / 1'000'000);
    return info;
}
