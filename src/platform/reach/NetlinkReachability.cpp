#include "tolvarenzo/platform/reach/NetlinkReachability.h"

#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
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

// Where "the network at large" is asked for: one public address of each family. Only the
// kernel's route to them is looked up; nothing is ever sent there.
const std::vector<Address>& publicProbes() {
    static const std::vector<Address> probes = [] {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        ::inet_pton(AF_INET, "8.8.8.8", &v4.sin_addr);
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, "2001:4860:4860::8888", &v6.sin6_addr);
        return std::vector<Address>{v4, v6};
    }();
    return probes;
}

// The kernel's groups whose events can change an answer.
constexpr unsigned kGroups[] = {RTNLGRP_LINK, RTNLGRP_IPV4_ROUTE, RTNLGRP_IPV6_ROUTE,
                                RTNLGRP_IPV4_RULE, RTNLGRP_IPV6_RULE};

// What a handle shares with the work it queues and with its watcher thread: the target, the
// resolved addresses of a host name, the callback with its queue, and the handle's one netlink
// socket, which both answers questions and (while watched) carries the kernel's events.
class Core : public std::enable_shared_from_this<Core> {
  public:
    Core(NetlinkSocket socket, int poke, Address address)
        : socket_(std::move(socket)), poke_(poke), address_(address) {}
    Core(NetlinkSocket socket, int poke, std::string hostname, dispatch::Queue resolverQueue)
        : socket_(std::move(socket)),
          poke_(poke),
          hostname_(std::move(hostname)),
          resolverQueue_(std::move(resolverQueue)) {}
    ~Core() { ::close(poke_); }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    std::optional<ReachabilityFlags> flags() {
        std::vector<Address> addresses;
        if (hostname_) {
            std::lock_guard lock(mutex_);
            addresses = resolved_;
        } else if (isIPv4Zero(*address_)) {
            addresses = publicProbes();
        } else {
            addresses = {*address_};
        }
        int others = 0;
        std::optional<ReachabilityFlags> result;
        {
            std::lock_guard lock(socketMutex_);
            result = firstReachable(addresses, others);
        }
        // Events read while asking were the watcher's: tell it that something happened.
        if (others > 0) {
            poke();
        }
        return result;
    }

    int socketFd() const { return socket_.fd(); }
    int pokeFd() const { return poke_; }

    bool setWatched(bool watched) {
        for (const unsigned group : kGroups) {
            if (!socket_.setMembership(group, watched) && watched) {
                setWatched(false);
                return false;
            }
        }
        if (!watched) {
            // Left-over events are nobody's any more.
            discardEvents();
        }
        return true;
    }

    // Reads what the kernel has sent; whether there was anything.
    bool discardEvents() {
        std::lock_guard lock(socketMutex_);
        std::vector<char> buffer(32768);
        bool any = false;
        for (;;) {
            const auto received = socket_.receive(buffer, true);
            if (received > 0 || (received < 0 && errno == ENOBUFS)) {
                any = true;
                continue;
            }
            return any;
        }
    }

    // Resolves the host name on the resolver queue, then reports the (possibly new) answer.
    void resolveLater() {
        resolverQueue_->async([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->resolve();
                self->notify(self->flags().value_or(0));
            }
        });
    }

    // Something changed: reads the flags once, here (never on the callback's queue), and
    // queues the callback with them.
    void changed() {
        if (hostname_) {
            resolveLater();
        } else {
            notify(flags().value_or(0));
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
    void poke() const {
        const std::uint64_t one = 1;
        (void)!::write(poke_, &one, sizeof one);
    }

    // The first of `addresses` that can be reached decides; none reachable reads as no flags,
    // unless every question failed.
    std::optional<ReachabilityFlags> firstReachable(const std::vector<Address>& addresses,
                                                    int& others) const {
        bool anyRead = addresses.empty();
        for (const auto& address : addresses) {
            const auto read = flagsFor(address, others);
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

    // The route the kernel would take, and whether the interface it leaves through can carry
    // traffic now: a route stays in place when its cable is pulled.
    std::optional<ReachabilityFlags> flagsFor(const Address& address, int& others) const {
        const auto route = lookUpRoute(socket_, asSockaddr(address), others);
        if (!route) {
            return std::nullopt;
        }
        const auto& found = route.value();
        if (!found || found->outputInterface <= 0) {
            return flagsForRoute(found, false);
        }
        const auto link = lookUpLink(socket_, found->outputInterface, others);
        if (!link) {
            return std::nullopt;
        }
        if (!link.value() || !link.value()->up || !link.value()->carrier) {
            return ReachabilityFlags{0};
        }
        return flagsForRoute(found, isWwanInterface(link.value()->name));
    }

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

    // Queues one callback with `flags`; a callback replaced or a queue detached in between
    // cancels it.
    void notify(ReachabilityFlags flags) {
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
        queue->async([weak = weak_from_this(), generation, flags] {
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
                callback(flags);
            }
        });
    }

    // One question at a time on the socket.
    std::mutex socketMutex_;
    const NetlinkSocket socket_;
    // Written when a reader other than the watcher took events off the socket.
    const int poke_;

    const std::optional<Address> address_;
    const std::optional<std::string> hostname_;
    const std::optional<dispatch::Queue> resolverQueue_;

    mutable std::mutex mutex_;
    std::vector<Address> resolved_;
    NetworkReachability::Callback callback_;
    std::optional<dispatch::Queue> queue_;
    std::uint64_t generation_ = 0;
};

std::shared_ptr<Core> makeCore(
    const std::function<std::shared_ptr<Core>(NetlinkSocket, int)>& make) {
    auto socket = NetlinkSocket::open();
    if (!socket) {
        return nullptr;
    }
    const int poke = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (poke < 0) {
        return nullptr;
    }
    return make(std::move(*socket), poke);
}

// Waits for the kernel's events on a thread of its own and has the core read the flags once per
// burst. Stopping wakes the thread through an eventfd and joins it.
class Watcher {
  public:
    static std::unique_ptr<Watcher> start(std::shared_ptr<Core> core) {
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            return nullptr;
        }
        auto watcher = std::unique_ptr<Watcher>(new Watcher(wake));
        try {
            watcher->thread_ =
                std::thread([w = watcher.get(), core = std::move(core)] { w->run(*core); });
        } catch (const std::system_error&) {
            return nullptr;
        }
        return watcher;
    }

    ~Watcher() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(wake_, &one, sizeof one);
            thread_.join();
        }
        ::close(wake_);
    }

  private:
    explicit Watcher(int wake) : wake_(wake) {}

    void run(Core& core) {
        for (;;) {
            pollfd fds[3] = {
                {core.socketFd(), POLLIN, 0}, {core.pokeFd(), POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[2].revents != 0 || (fds[0].revents & POLLNVAL) != 0) {
                return;
            }
            bool changed = false;
            if (fds[1].revents != 0) {
                std::uint64_t count = 0;
                changed = ::read(core.pokeFd(), &count, sizeof count) > 0;
            }
            // Everything already queued is one change. An overrun (ENOBUFS) counts as a change:
            // events were lost, not the fact that something changed.
            if (fds[0].revents != 0) {
                changed = core.discardEvents() || changed;
            }
            if (changed) {
                core.changed();
            }
        }
    }

    const int wake_;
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
            if (watched_) {
                core_->setWatched(false);
                watched_ = false;
            }
            core_->setCallback(nullptr);
            return true;
        }
        if (!watched_) {
            if (!core_->setWatched(true)) {
                return false;
            }
            watched_ = true;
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
        watcher_ = Watcher::start(core_);
        return watcher_ != nullptr;
    }

    const std::shared_ptr<Core> core_;
    std::mutex mutex_;
    bool watched_ = false;
    std::unique_ptr<Watcher> watcher_;
};

}  // namespace

bool NetlinkReachabilityBackend::isAvailable() {
    auto socket = NetlinkSocket::open();
    if (!socket) {
        return false;
    }
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int others = 0;
    return static_cast<bool>(
        lookUpRoute(*socket, reinterpret_cast<const sockaddr&>(loopback), others));
}

std::shared_ptr<NetworkReachability> NetlinkReachabilityBackend::createWithAddress(
    const sockaddr& address) {
    Address target;
    if (address.sa_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, &address, sizeof v4);
        target = v4;
    } else if (address.sa_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, &address, sizeof v6);
        target = v6;
    } else {
        return nullptr;
    }
    auto core = makeCore([&](NetlinkSocket socket, int poke) {
        return std::make_shared<Core>(std::move(socket), poke, target);
    });
    if (!core) {
        return nullptr;
    }
    return std::make_shared<NetlinkReachability>(std::move(core));
}

std::shared_ptr<NetworkReachability> NetlinkReachabilityBackend::createWithName(
    const std::string& hostname, dispatch::Queue resolverQueue) {
    if (hostname.empty()) {
        return nullptr;
    }
    auto core = makeCore([&](NetlinkSocket socket, int poke) {
        return std::make_shared<Core>(std::move(socket), poke, hostname, std::move(resolverQueue));
    });
    if (!core) {
        return nullptr;
    }
    core->resolveLater();
    return std::make_shared<NetlinkReachability>(std::move(core));
}

}  // namespace tolvarenzo::platform::reach
