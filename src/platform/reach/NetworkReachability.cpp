/*
 * Keeps one process-wide reachability backend behind a mutex. The first reachabilityBackend() call
 * with none installed creates the netlink backend, and setReachabilityBackend swaps in another.
 * Installing null makes the next call create the default again. Callers keep whatever shared
 * pointer they were given.
 */
#include "tolvarenzo/platform/reach/NetworkReachability.h"

#include <mutex>

#include "tolvarenzo/platform/reach/NetlinkReachability.h"

namespace tolvarenzo::platform::reach {

namespace {

std::mutex& backendMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<ReachabilityBackend>& installedBackend() {
    static std::shared_ptr<ReachabilityBackend> backend;
    return backend;
}

}  // namespace

std::shared_ptr<ReachabilityBackend> reachabilityBackend() {
    std::lock_guard lock(backendMutex());
    auto& backend = installedBackend();
    if (!backend) {
        backend = std::make_shared<NetlinkReachabilityBackend>();
    }
    return backend;
}

void setReachabilityBackend(std::shared_ptr<ReachabilityBackend> backend) {
    std::lock_guard lock(backendMutex());
    installedBackend() = std::move(backend);
}

}  // namespace tolvarenzo::platform::reach
