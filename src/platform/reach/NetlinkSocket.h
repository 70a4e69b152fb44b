#pragma once

#include <linux/netlink.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvarenzo::platform::reach {

// A NETLINK_ROUTE socket, closed with the object. Move-only. It asks the kernel questions and,
// once it has joined groups, also receives their events; a question never waits longer than
// a couple of seconds for its answer.
class NetlinkSocket {
  public:
    // nullopt with errno set when the kernel refuses.
    static std::optional<NetlinkSocket> open();

    NetlinkSocket(NetlinkSocket&& other) noexcept;
    NetlinkSocket& operator=(NetlinkSocket&& other) noexcept;
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    ~NetlinkSocket();

    int fd() const { return fd_; }
    // The address the kernel answers to: the port of every reply meant for this socket.
    std::uint32_t portId() const { return portId_; }
    // Joins or leaves one multicast group (RTNLGRP_*); false with errno set when refused.
    bool setMembership(unsigned group, bool member) const;

    bool send(const nlmsghdr* message) const;
    // One datagram into `buffer` (waits for it unless `dontWait`); its length, or -1 with errno.
    ssize_t receive(std::vector<char>& buffer, bool dontWait = false) const;

  private:
    NetlinkSocket(int fd, std::uint32_t portId) : fd_(fd), portId_(portId) {}
    int fd_ = -1;
    std::uint32_t portId_ = 0;
};

}  // namespace tolvarenzo::platform::reach
