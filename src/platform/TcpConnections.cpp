/*
 * Finds this process's own TCP sockets by walking its open descriptors in /proc and keeping those
 * whose peer port matches, then runs a small action on each. Both public functions share that walk
 * and hold no state between calls, so a call sees just the sockets open at that moment.
 */
#include "platform/TcpConnections.h"

#include <cstddef>
#include <cstdlib>
#include <functional>

#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tirn::tcp_connections {

namespace {

bool isTcpPeerOnPort(int fd, quint16 port)
{
    int value = 0;
    socklen_t length = sizeof value;
    // Files and pipes already fail here; the protocol test below then drops stream sockets that
    // are not TCP, such as Unix ones.
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &length) != 0 || value != SOCK_STREAM)
        return false;
    length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &value, &length) != 0 || value != IPPROTO_TCP)
        return false;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    // Fails for listening or unconnected sockets, which have no peer.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return false;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port) == port;
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port) == port;
    return false;
}

void forEachConnection(quint16 peerPort, const std::function<void(int)>& visit)
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // The entries "." and ".." give no digits and are dropped; so is the descriptor of this
        // listing itself.
        if (end != entry->d_name && *end == '\0' && fd != own && isTcpPeerOnPort(int(fd), peerPort))
            visit(int(fd));
    }
    ::closedir(dir);
}

} // namespace

int disableNagle(quint16 peerPort)
{
    int changed = 0;
    forEachConnection(peerPort, [&changed](int fd) {
        int on = 0;
        socklen_t length = sizeof on;
        // Sockets already switched are not counted, so a repeat call with no new connection
        // returns 0.
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on)
            return;
        on = 1;
        if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0)
            ++changed;
    });
    return changed;
}

quint64 bytesMoved(quint16 peerPort)
{
    quint64 total = 0;
    forEachConnection(peerPort, [&total](int fd) {
        tcp_info info{};
        socklen_t length = sizeof info;
        // An older kernel may fill a shorter tcp_info; such a socket adds nothing to the sum.
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
            || length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
            return;
        total += info.tcpi_bytes_acked + info.tcpi_bytes_received;
    });
    return total;
}

} // namespace tirn::tcp_connections
