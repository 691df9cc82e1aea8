#include "support/TcpPeerState.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <cstring>

namespace testing_support {

namespace {

// An address and port as /proc/net/tcp{,6} print them: the address words in hexadecimal as
// the kernel holds them (network order read as host integers), the port as a number.
QByteArray procAddress(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        return QString::asprintf("%08X:%04X", in.sin_addr.s_addr, ntohs(in.sin_port)).toLatin1();
    }
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    QByteArray text;
    for (int word = 0; word < 4; ++word) {
        uint32_t value = 0;
        std::memcpy(&value, in6.sin6_addr.s6_addr + 4 * word, sizeof value);
        text += QString::asprintf("%08X", value).toLatin1();
    }
    return text + QString::asprintf(":%04X", ntohs(in6.sin6_port)).toLatin1();
}

}  // namespace

std::optional<TcpPeerState> tcpPeerState(int fd)
{
    sockaddr_storage ours{}, theirs{};
    socklen_t oursLength = sizeof ours, theirsLength = sizeof theirs;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &oursLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirsLength) != 0)
        return std::nullopt;
    // The peer's socket: its local address is our peer, its remote address is us.
    const QByteArray local = procAddress(theirs);
    const QByteArray remote = procAddress(ours);
    QFile table(ours.ss_family == AF_INET ? QStringLiteral("/proc/net/tcp")
                                          : QStringLiteral("/proc/net/tcp6"));
    if (!table.open(QIODevice::ReadOnly)) return std::nullopt;
    table.readLine();  // the heading
    // "sl local rem st tx_queue:rx_queue tr:when retrnsmt uid timeout inode ..."
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10 || fields[1] != local || fields[2] != remote) continue;
        const QList<QByteArray> queues = fields[4].split(':');
        if (queues.size() != 2) return std::nullopt;
        TcpPeerState state;
        state.unreadBytes = queues[1].toUInt(nullptr, 16);
        // A socket still waiting in the listener's queue belongs to no file yet: inode 0.
        state.accepted = fields[9] != "0";
        return state;
    }
    return std::nullopt;
}

bool peerTookEverything(int fd)
{
    const std::optional<TcpPeerState> state = tcpPeerState(fd);
    return state && state->accepted && state->unreadBytes == 0;
}

}  // namespace testing_support
