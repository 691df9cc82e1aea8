// What the kernel knows of the far end of a TCP connection between two sockets of this host:
// whether the peer process has accepted it and how many bytes sent to it it has not read.
// A test of a real server waits on this for the server to have taken in what the test sent,
// instead of guessing with a pause. Read from /proc/net/tcp (or tcp6, for IPv6 sockets) of
// the current network namespace; both ends must be of one address family.
#pragma once
#include <cstdint>
#include <optional>

namespace testing_support {

struct TcpPeerState {
    bool accepted = false;     // the peer's listening process took the connection up
    uint32_t unreadBytes = 0;  // received by the peer's socket, not yet read by its process
};

// The peer end of the connected socket `fd`; none when the kernel lists no such socket here.
std::optional<TcpPeerState> tcpPeerState(int fd);
// True once the peer of `fd` has accepted the connection and read every byte sent on it.
bool peerTookEverything(int fd);

}  // namespace testing_support
