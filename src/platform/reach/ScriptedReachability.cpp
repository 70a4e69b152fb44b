/*
 * Scripted reachability. The backend records each address and hostname it is asked for and hands
 * out ScriptedReachability handles. Each handle answers flag reads from a queue of scripted values
 * first, then from its fixed flags. Creation, callback registration and queue registration can
 * each be made to fail, and reads and registrations are counted. fire() delivers the current flags
 * through the registered callback on the registered queue. Every member takes its object's mutex.
 */
#include "tolvarenzo/platform/reach/ScriptedReachability.h"

#include <cstring>

namespace tolvarenzo::platform::reach {

ScriptedReachability::ScriptedReachability(std::optional<ReachabilityFlags> flags)
    : flags_(flags) {}

void ScriptedReachability::setFlags(std::optional<ReachabilityFlags> flags) {
    std::lock_guard lock(mutex_);
    flags_ = flags;
}

void ScriptedReachability::scriptReads(std::vector<std::optional<ReachabilityFlags>> reads) {
    std::lock_guard lock(mutex_);
    // Replaces any reads still queued rather than adding to them.
    reads_.assign(reads.begin(), reads.end());
}

int ScriptedReachability::readCount() const {
    std::lock_guard lock(mutex_);
    return readCount_;
}

void ScriptedReachability::setFailsToSetCallback(bool fails) {
    std::lock_guard lock(mutex_);
    failsToSetCallback_ = fails;
}

void ScriptedReachability::setFailsToSetDispatchQueue(bool fails) {
    std::lock_guard lock(mutex_);
    failsToSetDispatchQueue_ = fails;
}

bool ScriptedReachability::hasCallback() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(callback_);
}

std::optional<dispatch::Queue> ScriptedReachability::dispatchQueue() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

bool ScriptedReachability::fire() {
    // Callback and queue are copied under the lock and called outside it, because flags() takes
    // the same mutex again. The delivery counts as a read and uses up a scripted value; unknown
    // flags go out as 0.
    Callback callback;
    std::optional<dispatch::Queue> queue;
    {
        std::lock_guard lock(mutex_);
        if (!callback_ || !queue_) {
            return false;
        }
        callback = callback_;
        queue = queue_;
    }
    queue->sync([this, callback] { callback(flags().value_or(0)); });
    return true;
}

// The caller holds mutex_. Every read counts, scripted or not; e.g. reads {A, nullopt} with flags
// F give A, then nullopt, then F.
std::optional<ReachabilityFlags> ScriptedReachability::readLocked() const {
    ++readCount_;
    if (!reads_.empty()) {
        auto read = reads_.front();
        reads_.pop_front();
        return read;
    }
    return flags_;
}

std::optional<ReachabilityFlags> ScriptedReachability::flags() const {
    std::lock_guard lock(mutex_);
    return readLocked();
}

bool ScriptedReachability::setCallback(Callback callback) {
    std::lock_guard lock(mutex_);
    // Clearing with an empty callback always succeeds; only setting one can be made to fail.
    if (callback && failsToSetCallback_) {
        return false;
    }
    // Counts only non-empty callbacks, and setting one again counts again.
    registrations_ += callback ? 1 : 0;
    callback_ = std::move(callback);
    return true;
}

int ScriptedReachability::callbackRegistrations() const {
    std::lock_guard lock(mutex_);
    return registrations_;
}

bool ScriptedReachability::setDispatchQueue(std::optional<dispatch::Queue> queue) {
    std::lock_guard lock(mutex_);
    // Clearing the queue always succeeds; only setting one can be made to fail.
    if (queue && failsToSetDispatchQueue_) {
        return false;
    }
    queue_ = std::move(queue);
    return true;
}

void ScriptedReachabilityBackend::setFailsToCreate(bool fails) {
    std::lock_guard lock(mutex_);
    failsToCreate_ = fails;
}

void ScriptedReachabilityBackend::setInitialFlags(std::optional<ReachabilityFlags> flags) {
    std::lock_guard lock(mutex_);
    initialFlags_ = flags;
}

std::vector<std::shared_ptr<ScriptedReachability>> ScriptedReachabilityBackend::handles() const {
    std::lock_guard lock(mutex_);
    return handles_;
}

std::vector<sockaddr_in> ScriptedReachabilityBackend::addresses() const {
    std::lock_guard lock(mutex_);
    return addresses_;
}

std::vector<std::string> ScriptedReachabilityBackend::hostnames() const {
    std::lock_guard lock(mutex_);
    return hostnames_;
}

std::shared_ptr<NetworkReachability> ScriptedReachabilityBackend::createWithAddress(
    const sockaddr& address) {
    std::lock_guard lock(mutex_);
    if (address.sa_family == AF_INET) {
        // Only IPv4 is recorded. The copy reads sizeof(sockaddr_in) bytes, so the caller's storage
        // must be at least that large.
        sockaddr_in v4;
        std::memcpy(&v4, &address, sizeof v4);
        addresses_.push_back(v4);
    }
    return make();
}

std::shared_ptr<NetworkReachability> ScriptedReachabilityBackend::createWithName(
    const std::string& hostname, dispatch::Queue /*resolverQueue*/) {
    std::lock_guard lock(mutex_);
    // The resolver queue is ignored; only the name is recorded.
    hostnames_.push_back(hostname);
    return make();
}

std::shared_ptr<NetworkReachability> ScriptedReachabilityBackend::make() {
    // The caller holds mutex_. A refused creation returns null and records no handle. Each handle
    // starts from the initial flags as they are now, and later changes to them do not reach it.
    if (failsToCreate_) {
        return nullptr;
    }
    auto handle = std::make_shared<ScriptedReachability>(initialFlags_);
    handles_.push_back(handle);
    return handle;
}

}  // namespace tolvarenzo::platform::reach
