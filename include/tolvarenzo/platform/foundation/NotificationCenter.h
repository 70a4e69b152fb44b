#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tolvarenzo::platform::foundation {

using NotificationName = std::string;

// One posted notification: its name and the object that posted it (may be null).
struct Notification {
    NotificationName name;
    std::shared_ptr<void> object;
};

class NotificationCenterState;

// Keeps one observer registered; destroying the token (or reset()) removes it. Once removal
// has returned the observer is not called again, and a call under way on another thread has
// finished. A token may be removed from inside its own observer call. Move-only.
class NotificationObserverToken {
  public:
    NotificationObserverToken() = default;
    NotificationObserverToken(NotificationObserverToken&&) noexcept = default;
    NotificationObserverToken& operator=(NotificationObserverToken&& other) noexcept;
    NotificationObserverToken(const NotificationObserverToken&) = delete;
    NotificationObserverToken& operator=(const NotificationObserverToken&) = delete;
    ~NotificationObserverToken();

    void reset();
    bool isActive() const { return entry_ != nullptr; }

    // Internal.
    struct Entry;
    NotificationObserverToken(std::weak_ptr<NotificationCenterState> center,
                              std::shared_ptr<Entry> entry);

  private:
    std::weak_ptr<NotificationCenterState> center_;
    std::shared_ptr<Entry> entry_;
};

// Delivers notifications to observers synchronously, on the posting thread, in the order the
// observers were added. Every member is thread-safe; an observer may post, add or remove.
class NotificationCenter {
  public:
    using Block = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's default centre (never destroyed).
    static std::shared_ptr<NotificationCenter> defaultCenter();

    // Observes notifications called `name` posted with `object` (compared by address), or
    // by any poster when `object` is null. Keep the token as long as the observer lives.
    [[nodiscard]] NotificationObserverToken addObserver(NotificationName name, const void* object,
                                                        Block block);

    void post(const NotificationName& name, std::shared_ptr<void> object = nullptr);

  private:
    std::shared_ptr<NotificationCenterState> state_;
};

}  // namespace tolvarenzo::platform::foundation
