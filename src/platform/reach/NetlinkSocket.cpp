/*
 * Wraps one NETLINK_ROUTE descriptor that the object owns. open() creates it, binds it, reads back
 * the port the kernel assigned and sets a two-second receive timeout. send and receive repeat a
 * call only when a signal interrupts it. Moving hands the descriptor over and leaves -1 behind, so
 * only one object ever closes it.
 */
#include "platform/reach/NetlinkSocket.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tolvarenzo::platform::reach {

std::optional<NetlinkSocket> NetlinkSocket::open() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return std::nullopt;
    }
    // Wrapped before bind, so each early return below closes the descriptor. The destructor
    // restores errno, so the caller still sees why opening failed.
    NetlinkSocket socket(fd, 0);
    // nl_pid 0 lets the kernel choose the port, which getsockname then reports.
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return std::nullopt;
    }
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return std::nullopt;
    }
    socket.portId_ = local.nl_pid;
    // A question the kernel never answers must not hold a reader forever.
    timeval timeout{2, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return socket;
}

bool NetlinkSocket::setMembership(unsigned group, bool member) const {
    return ::setsockopt(fd_, SOL_NETLINK, member ? NETLINK_ADD_MEMBERSHIP : NETLINK_DROP_MEMBERSHIP,
                        &group, sizeof group) == 0;
}

// Leaves other holding -1, so its destructor closes nothing.
NetlinkSocket::NetlinkSocket(NetlinkSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), portId_(other.portId_) {}

NetlinkSocket& NetlinkSocket::operator=(NetlinkSocket&& other) noexcept {
    if (this != &other) {
        // Closes the descriptor this object held before taking over other's.
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        portId_ = other.portId_;
    }
    return *this;
}

NetlinkSocket::~NetlinkSocket() {
    if (fd_ >= 0) {
        // close may change errno; restoring it keeps the error that a failed open() reports.
        const int saved = errno;
        ::close(fd_);
        errno = saved;
    }
}

bool NetlinkSocket::send(const nlmsghdr* message) const {
    // Port 0 addresses the kernel itself.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        const auto sent = ::sendto(fd_, message, message->nlmsg_len, 0,
                                   reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
        if (sent >= 0) {
            // A short write counts as failure; only EINTR sends the loop round again.
            return static_cast<std::size_t>(sent) == message->nlmsg_len;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

ssize_t NetlinkSocket::receive(std::vector<char>& buffer, bool dontWait) const {
    for (;;) {
        const auto received =
            ::recv(fd_, buffer.data(), buffer.size(), dontWait ? MSG_DONTWAIT : 0);
        // EAGAIN here means the two-second timeout ran out or, with dontWait, nothing was queued.
        if (received >= 0 || errno != EINTR) {
            return received;
        }
    }
}

}  // namespace tolvarenzo::platform::reach
