#pragma once

#include <linux/netlink.h>
#include <sys/types.h>

#include <optional>
#include <vector>

namespace tolvarenzo::platform::reach {

// A NETLINK_ROUTE socket, closed with the object. Move-only.
class NetlinkSocket {
  public:
    // A socket bound to the multicast `groups` (0 for a socket that only asks questions);
    // nullopt with errno set when the kernel refuses.
    static std::optional<NetlinkSocket> open(unsigned groups);

    NetlinkSocket(NetlinkSocket&& other) noexcept;
    NetlinkSocket& operator=(NetlinkSocket&& other) noexcept;
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    ~NetlinkSocket();

    int fd() const { return fd_; }
    bool send(const nlmsghdr* message) const;
    // One datagram into `buffer` (waits for it unless `dontWait`); its length, or -1 with errno.
    ssize_t receive(std::vector<char>& buffer, bool dontWait = false) const;

  private:
    explicit NetlinkSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace tolvarenzo::platform::reach
