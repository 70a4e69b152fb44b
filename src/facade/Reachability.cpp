#include "tolvarenzo/facade/Reachability.h"

#include <sys/socket.h>

#include "tolvarenzo/platform/ui/Device.h"

namespace tolvarenzo {

namespace platformReach = platform::reach;
namespace reachFlags = platform::reach::flags;
using platform::dispatch::Queue;

namespace {

constexpr const char* kSerialQueueLabel = "com.tolvarenzo.reachability";

bool has(platformReach::ReachabilityFlags flags, platformReach::ReachabilityFlags bit) {
    return (flags & bit) != 0;
}

}  // namespace

ReachabilityError ReachabilityError::failedToCreateWithAddress(sockaddr_in address) {
    ReachabilityError error(Case::failedToCreateWithAddress);
    error.address_ = address;
    return error;
}

ReachabilityError ReachabilityError::failedToCreateWithHostname(std::string hostname) {
    ReachabilityError error(Case::failedToCreateWithHostname);
    error.hostname_ = std::move(hostname);
    return error;
}

ReachabilityError ReachabilityError::unableToSetCallback() {
    return ReachabilityError(Case::unableToSetCallback);
}

ReachabilityError ReachabilityError::unableToSetDispatchQueue() {
    return ReachabilityError(Case::unableToSetDispatchQueue);
}

const platform::foundation::NotificationName& ReachabilityChangedNotification() {
    static const platform::foundation::NotificationName name = "ReachabilityChangedNotification";
    return name;
}

std::string description(Reachability::NetworkStatus status) {
    switch (status) {
        case Reachability::NetworkStatus::notReachable:
            return "No Connection";
        case Reachability::NetworkStatus::reachableViaWiFi:
            return "WiFi";
        case Reachability::NetworkStatus::reachableViaWWAN:
            return "Cellular";
    }
    return "No Connection";
}

std::shared_ptr<Reachability> Reachability::create() {
    sockaddr_in zeroAddress{};
    zeroAddress.sin_family = AF_INET;
    auto queue = Queue::serial(kSerialQueueLabel);
    auto ref = platformReach::reachabilityBackend()->createWithAddress(
        reinterpret_cast<const sockaddr&>(zeroAddress));
    if (!ref) {
        return nullptr;
    }
    return std::make_shared<Reachability>(std::move(ref), std::move(queue), Key());
}

std::shared_ptr<Reachability> Reachability::create(const std::string& hostname) {
    // The name is resolved on the monitor's own queue, never on the caller's thread.
    auto queue = Queue::serial(kSerialQueueLabel);
    auto ref = platformReach::reachabilityBackend()->createWithName(hostname, queue);
    if (!ref) {
        return nullptr;
    }
    return std::make_shared<Reachability>(std::move(ref), std::move(queue), Key());
}

std::shared_ptr<Reachability> Reachability::create(
    std::shared_ptr<platformReach::NetworkReachability> reachabilityRef) {
    return std::make_shared<Reachability>(std::move(reachabilityRef));
}

Reachability::Reachability(std::shared_ptr<platformReach::NetworkReachability> reachabilityRef)
    : Reachability(std::move(reachabilityRef), Queue::serial(kSerialQueueLabel), Key()) {}

Reachability::Reachability(std::shared_ptr<platformReach::NetworkReachability> reachabilityRef,
                           Queue serialQueue, Key)
    : notificationCenter_(platform::foundation::NotificationCenter::defaultCenter()),
      isRunningOnDevice_(!platform::ui::Device::current().isSimulator()),
      reachabilityRef_(std::move(reachabilityRef)),
      reachabilitySerialQueue_(std::move(serialQueue)) {}

Reachability::~Reachability() {
    stopWatching();
    std::shared_ptr<platformReach::NetworkReachability> ref;
    NetworkReachable reachable;
    NetworkUnreachable unreachable;
    {
        std::lock_guard lock(mutex_);
        ref = std::move(reachabilityRef_);
        reachable = std::move(whenReachable_);
        unreachable = std::move(whenUnreachable_);
    }
    // The handle and callbacks are let go outside the lock: their captures may be anything.
}

Reachability::NetworkReachable Reachability::whenReachable() const {
    std::lock_guard lock(mutex_);
    return whenReachable_;
}

void Reachability::setWhenReachable(NetworkReachable callback) {
    std::lock_guard lock(mutex_);
    whenReachable_ = std::move(callback);
}

Reachability::NetworkUnreachable Reachability::whenUnreachable() const {
    std::lock_guard lock(mutex_);
    return whenUnreachable_;
}

void Reachability::setWhenUnreachable(NetworkUnreachable callback) {
    std::lock_guard lock(mutex_);
    whenUnreachable_ = std::move(callback);
}

bool Reachability::reachableOnWWAN() const {
    std::lock_guard lock(mutex_);
    return reachableOnWWAN_;
}

void Reachability::setReachableOnWWAN(bool reachable) {
    std::lock_guard lock(mutex_);
    reachableOnWWAN_ = reachable;
}

std::shared_ptr<platform::foundation::NotificationCenter> Reachability::notificationCenter() const {
    std::lock_guard lock(mutex_);
    return notificationCenter_;
}

void Reachability::setNotificationCenter(
    std::shared_ptr<platform::foundation::NotificationCenter> center) {
    std::lock_guard lock(mutex_);
    notificationCenter_ = std::move(center);
}

std::optional<platformReach::ReachabilityFlags> Reachability::readFlags() const {
    std::shared_ptr<platformReach::NetworkReachability> ref;
    {
        std::lock_guard lock(mutex_);
        ref = reachabilityRef_;
    }
    if (!ref) {
        return std::nullopt;
    }
    return ref->flags();
}

bool Reachability::isReachable(std::optional<platformReach::ReachabilityFlags> flags) const {
    if (!flags || !has(*flags, reachFlags::reachable)) {
        return false;
    }
    if (has(*flags, reachFlags::connectionRequired) &&
        has(*flags, reachFlags::transientConnection)) {
        return false;
    }
    if (!isRunningOnDevice_) {
        return true;
    }
    return !(has(*flags, reachFlags::isWWAN) && !reachableOnWWAN());
}

bool Reachability::isReachableViaWiFi(std::optional<platformReach::ReachabilityFlags> flags) const {
    if (!flags || !has(*flags, reachFlags::reachable)) {
        return false;
    }
    if (!isRunningOnDevice_) {
        return true;
    }
    return !has(*flags, reachFlags::isWWAN);
}

bool Reachability::isReachable() const {
    return isReachable(readFlags());
}

bool Reachability::isReachableViaWiFi() const {
    return isReachableViaWiFi(readFlags());
}

bool Reachability::isReachableViaWWAN() const {
    if (!isRunningOnDevice_) {
        return false;
    }
    const auto flags = readFlags();
    if (!flags || !has(*flags, reachFlags::reachable)) {
        return false;
    }
    return has(*flags, reachFlags::isWWAN);
}

Reachability::NetworkStatus Reachability::currentReachabilityStatus() const {
    // One reading answers all three questions, so a change in between cannot mix them.
    const auto flags = readFlags();
    if (!isReachable(flags)) {
        return NetworkStatus::notReachable;
    }
    if (isReachableViaWiFi(flags)) {
        return NetworkStatus::reachableViaWiFi;
    }
    return isRunningOnDevice_ ? NetworkStatus::reachableViaWWAN : NetworkStatus::notReachable;
}

std::string Reachability::currentReachabilityString() const {
    return tolvarenzo::description(currentReachabilityStatus());
}

std::string Reachability::description() const {
    const auto read = readFlags();
    const auto flag = [&](platformReach::ReachabilityFlags bit, char letter) {
        return read && has(*read, bit) ? letter : '-';
    };
    std::string text;
    text += isRunningOnDevice_ ? flag(reachFlags::isWWAN, 'W') : 'X';
    text += flag(reachFlags::reachable, 'R');
    text += ' ';
    text += flag(reachFlags::connectionRequired, 'c');
    text += flag(reachFlags::transientConnection, 't');
    text += flag(reachFlags::interventionRequired, 'i');
    text += flag(reachFlags::connectionOnTraffic, 'C');
    text += flag(reachFlags::connectionOnDemand, 'D');
    text += flag(reachFlags::isLocalAddress, 'l');
    text += flag(reachFlags::isDirect, 'd');
    return text;
}

std::optional<ReachabilityError> Reachability::startNotifier() {
    std::unique_lock control(controlMutex_);
    std::shared_ptr<platformReach::NetworkReachability> ref;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (!reachabilityRef_ || notifierRunning_) {
            return std::nullopt;
        }
        ref = reachabilityRef_;
        // Running before anything is registered, so that a report that comes at once counts.
        notifierRunning_ = true;
        generation = ++generation_;
    }
    // The handle refers to the monitor weakly: its callbacks cannot outlive the monitor.
    const auto weak = weak_from_this();
    const bool registered =
        !weak.expired() &&
        ref->setCallback([weak, generation](platformReach::ReachabilityFlags flags) {
            if (auto self = weak.lock()) {
                self->scheduleChangeCheck(generation, flags);
            }
        });
    if (!registered) {
        control.unlock();
        stopWatching();
        return ReachabilityError::unableToSetCallback();
    }
    if (!ref->setDispatchQueue(reachabilitySerialQueue_)) {
        control.unlock();
        stopWatching();
        return ReachabilityError::unableToSetDispatchQueue();
    }
    // The first report goes through the serial queue like every later one, so it comes first;
    // its flags are read there too, never on the main thread.
    reachabilitySerialQueue_.async([weak, generation] {
        if (auto self = weak.lock()) {
            self->scheduleChangeCheck(generation, self->readFlags().value_or(0));
        }
    });
    return std::nullopt;
}

void Reachability::stopNotifier() {
    stopWatching();
}

void Reachability::stopWatching() {
    std::shared_ptr<platformReach::NetworkReachability> ref;
    {
        std::lock_guard control(controlMutex_);
        {
            std::lock_guard lock(mutex_);
            notifierRunning_ = false;
            ++generation_;
            ref = reachabilityRef_;
        }
        if (ref) {
            ref->setCallback(nullptr);
            ref->setDispatchQueue(std::nullopt);
        }
    }
    // A report under way on another thread finishes before stopping returns; one under way on
    // this thread is the caller itself (a callback that stops the monitor), which the recursive
    // lock lets through.
    std::lock_guard wait(reportMutex_);
}

void Reachability::scheduleChangeCheck(std::uint64_t generation,
                                       platformReach::ReachabilityFlags flags) const {
    // Host callbacks and the notification all come on the main queue, with the flags read
    // when the change was seen: the main thread never waits for the kernel.
    Queue::main().async(
        [weak = std::weak_ptr<const Reachability>(weak_from_this()), generation, flags] {
            if (auto self = std::const_pointer_cast<Reachability>(weak.lock())) {
                self->reachabilityChanged(generation, flags);
            }
        });
}

void Reachability::reachabilityChanged(std::uint64_t generation,
                                       platformReach::ReachabilityFlags flags) {
    // Recursive: a callback may run the main loop, and with it the next report.
    std::lock_guard report(reportMutex_);

    const auto isCurrent = [&] {
        std::lock_guard lock(mutex_);
        return notifierRunning_ && generation == generation_;
    };
    if (!isCurrent()) {
        return;
    }
    // The one reading of this change decides the whole report.
    {
        std::lock_guard lock(mutex_);
        if (previousFlags_ == flags) {
            return;
        }
        // Stored before the callbacks run, so that a report they bring about (a callback that
        // runs the main loop) is compared with this one.
        previousFlags_ = flags;
    }
    auto self = shared_from_this();
    if (isReachable(flags)) {
        if (const auto callback = whenReachable()) {
            callback(self);
        }
    } else if (const auto callback = whenUnreachable()) {
        callback(self);
    }
    // A callback that stopped the monitor has seen this change: nothing more is told.
    if (isCurrent()) {
        if (const auto center = notificationCenter()) {
            center->post(ReachabilityChangedNotification(), self);
        }
    }
}

}  // namespace tolvarenzo
