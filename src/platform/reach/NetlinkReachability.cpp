#include "tolvarenzo/platform/reach/NetlinkReachability.h"

#include <linux/rtnetlink.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "platform/reach/NetlinkSocket.h"
#include "platform/reach/Route.h"

namespace tolvarenzo::platform::reach {

namespace {

using Address = std::variant<sockaddr_in, sockaddr_in6>;

const sockaddr& asSockaddr(const Address& address) {
    return std::visit(
        [](const auto& a) -> const sockaddr& { return reinterpret_cast<const sockaddr&>(a); },
        address);
}

bool isIPv4Zero(const Address& address) {
    const auto* v4 = std::get_if<sockaddr_in>(&address);
    return v4 != nullptr && v4->sin_addr.s_addr == htonl(INADDR_ANY);
}

std::optional<ReachabilityFlags> flagsForAddress(const Address& address) {
    const auto route =
        isIPv4Zero(address) ? lookUpDefaultRoute() : lookUpRoute(asSockaddr(address));
    if (!route) {
        return std::nullopt;
    }
    const auto& found = route.value();
    const bool cellular = found && isWwanInterface(interfaceName(found->outputInterface));
    return flagsForRoute(found, cellular);
}

// What a handle shares with the work it queues and with its watcher thread: the target, the
// resolved addresses of a host name, and the callback with its queue.
class Core : public std::enable_shared_from_this<Core> {
  public:
    explicit Core(Address address) : address_(address) {}
    Core(std::string hostname, dispatch::Queue resolverQueue)
        : hostname_(std::move(hostname)), resolverQueue_(std::move(resolverQueue)) {}

    std::optional<ReachabilityFlags> flags() const {
        if (!hostname_) {
            return flagsForAddress(*address_);
        }
        std::vector<Address> addresses;
        {
            std::lock_guard lock(mutex_);
            addresses = resolved_;
        }
        // The first address with a route decides; an unresolved name has none.
        bool anyRead = addresses.empty();
        for (const auto& address : addresses) {
            const auto read = flagsForAddress(address);
            if (!read) {
                continue;
            }
            anyRead = true;
            if (*read & flags::reachable) {
                return read;
            }
        }
        if (!anyRead) {
            return std::nullopt;
        }
        return ReachabilityFlags{0};
    }

    // Resolves the host name on the resolver queue, then reports the (possibly new) answer.
    void resolveLater() {
        resolverQueue_->async([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->resolve();
                self->notify();
            }
        });
    }

    void changed() {
        if (hostname_) {
            resolveLater();
        } else {
            notify();
        }
    }

    void setCallback(NetworkReachability::Callback callback) {
        std::lock_guard lock(mutex_);
        callback_ = std::move(callback);
        ++generation_;
    }
    void setQueue(std::optional<dispatch::Queue> queue) {
        std::lock_guard lock(mutex_);
        queue_ = std::move(queue);
        ++generation_;
    }
    bool isWatching() const {
        std::lock_guard lock(mutex_);
        return callback_ && queue_;
    }

  private:
    void resolve() {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        std::vector<Address> addresses;
        if (getaddrinfo(hostname_->c_str(), nullptr, &hints, &list) == 0) {
            for (auto* entry = list; entry != nullptr; entry = entry->ai_next) {
                if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
                    sockaddr_in v4;
                    std::memcpy(&v4, entry->ai_addr, sizeof v4);
                    addresses.emplace_back(v4);
                } else if (entry->ai_family == AF_INET6 &&
                           entry->ai_addrlen >= sizeof(sockaddr_in6)) {
                    sockaddr_in6 v6;
                    std::memcpy(&v6, entry->ai_addr, sizeof v6);
                    addresses.emplace_back(v6);
                }
            }
            freeaddrinfo(list);
        }
        std::lock_guard lock(mutex_);
        resolved_ = std::move(addresses);
    }

    // Queues one callback with the flags of the moment it runs; a callback replaced or a queue
    // detached in between cancels it.
    void notify() {
        std::optional<dispatch::Queue> queue;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            if (!callback_ || !queue_) {
                return;
            }
            queue = queue_;
            generation = generation_;
        }
        queue->async([weak = weak_from_this(), generation] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            NetworkReachability::Callback callback;
            {
                std::lock_guard lock(self->mutex_);
                if (generation != self->generation_) {
                    return;
                }
                callback = self->callback_;
            }
            if (callback) {
                callback(self->flags().value_or(0));
            }
        });
    }

    const std::optional<Address> address_;
    const std::optional<std::string> hostname_;
    const std::optional<dispatch::Queue> resolverQueue_;

    mutable std::mutex mutex_;
    std::vector<Address> resolved_;
    NetworkReachability::Callback callback_;
    std::optional<dispatch::Queue> queue_;
    std::uint64_t generation_ = 0;
};

// Reads the kernel's route and link events on a thread of its own and tells the core once per
// burst. Stopping wakes the thread through an eventfd and joins it.
class Watcher {
  public:
    static std::unique_ptr<Watcher> start(NetlinkSocket socket, std::weak_ptr<Core> core) {
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            return nullptr;
        }
        auto watcher = std::unique_ptr<Watcher>(new Watcher(std::move(socket), wake));
        try {
            watcher->thread_ =
                std::thread([w = watcher.get(), core = std::move(core)] { w->run(core); });
        } catch (const std::system_error&) {
            ::close(wake);
            watcher->wake_ = -1;
            return nullptr;
        }
        return watcher;
    }

    ~Watcher() {
        if (!thread_.joinable()) {
            return;
        }
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        thread_.join();
        ::close(wake_);
    }

  private:
    Watcher(NetlinkSocket socket, int wake) : socket_(std::move(socket)), wake_(wake) {}

    void run(const std::weak_ptr<Core>& core) {
        std::vector<char> buffer(32768);
        for (;;) {
            pollfd fds[2] = {{socket_.fd(), POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            if (fds[0].revents & POLLNVAL) {
                return;
            }
            // Everything already queued is one change. An overrun (ENOBUFS) ends the reading
            // like an empty queue: events were lost, not the fact that something changed.
            while (socket_.receive(buffer, true) > 0) {
            }
            if (auto strong = core.lock()) {
                strong->changed();
            }
        }
    }

    NetlinkSocket socket_;
    int wake_;
    std::thread thread_;
};

class NetlinkReachability final : public NetworkReachability {
  public:
    explicit NetlinkReachability(std::shared_ptr<Core> core) : core_(std::move(core)) {}

    ~NetlinkReachability() override {
        std::lock_guard lock(mutex_);
        watcher_.reset();
    }

    std::optional<ReachabilityFlags> flags() const override { return core_->flags(); }

    bool setCallback(Callback callback) override {
        std::lock_guard lock(mutex_);
        if (!callback) {
            watcher_.reset();
            events_.reset();
            core_->setCallback(nullptr);
            return true;
        }
        if (!events_ && !watcher_) {
            events_ = NetlinkSocket::open(RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE);
            if (!events_) {
                return false;
            }
        }
        core_->setCallback(std::move(callback));
        return startIfReady();
    }

    bool setDispatchQueue(std::optional<dispatch::Queue> queue) override {
        std::lock_guard lock(mutex_);
        if (!queue) {
            watcher_.reset();
            core_->setQueue(std::nullopt);
            return true;
        }
        core_->setQueue(std::move(queue));
        return startIfReady();
    }

  private:
    // Starts the watcher once the callback and the queue are both there.
    bool startIfReady() {
        if (watcher_ || !core_->isWatching()) {
            return true;
        }
        if (!events_) {
            events_ = NetlinkSocket::open(RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE);
            if (!events_) {
                return false;
            }
        }
        watcher_ = Watcher::start(std::move(*events_), core_);
        events_.reset();
        return watcher_ != nullptr;
    }

    const std::shared_ptr<Core> core_;
    std::mutex mutex_;
    std::optional<NetlinkSocket> events_;
    std::unique_ptr<Watcher> watcher_;
};

}  // namespace

bool NetlinkReachabilityBackend::isAvailable() {
    auto socket = NetlinkSocket::open(0);
    if (!socket) {
        return false;
    }
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return static_cast<bool>(lookUpRoute(reinterpret_cast<const sockaddr&>(loopback)));
}

std::shared_ptr<NetworkReachability> NetlinkReachabilityBackend::createWithAddress(
    const sockaddr& address) {
    if (address.sa_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, &address, sizeof v4);
        return std::make_shared<NetlinkReachability>(std::make_shared<Core>(Address(v4)));
    }
    if (address.sa_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, &address, sizeof v6);
        return std::make_shared<NetlinkReachability>(std::make_shared<Core>(Address(v6)));
    }
    return nullptr;
}

std::shared_ptr<NetworkReachability> NetlinkReachabilityBackend::createWithName(
    const std::string& hostname, dispatch::Queue resolverQueue) {
    if (hostname.empty()) {
        return nullptr;
    }
    auto core = std::make_shared<Core>(hostname, std::move(resolverQueue));
    core->resolveLater();
    return std::make_shared<NetlinkReachability>(std::move(core));
}

}  // namespace tolvarenzo::platform::reach
