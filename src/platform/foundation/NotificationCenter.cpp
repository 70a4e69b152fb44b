/*
 * Lets observers register blocks for a notification name, optionally only for one sender object,
 * and calls those blocks when a notification is posted. NotificationCenterState keeps the list of
 * entries under its own mutex. Each observer owns a token; when the token is reset or destroyed,
 * it removes the entry and marks it inactive. post copies the matching entries first and then
 * calls each one under that entry's call lock. Tokens hold the centre only weakly, so a token can
 * outlive its centre.
 */
#include "tolvarenzo/platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tolvarenzo::platform::foundation {

struct NotificationObserverToken::Entry {
    NotificationName name;
    const void* object = nullptr;
    NotificationCenter::Block block;
    // Held while the block runs; removal takes it too, so that once removal returns no call
    // is under way. Recursive so that a block may remove its own observer.
    std::recursive_mutex callMutex;
    // Read and cleared only under callMutex. An entry taken by post before its removal is skipped
    // once this is false.
    bool active = true;
};

class NotificationCenterState {
  public:
    using Entry = NotificationObserverToken::Entry;

    void add(std::shared_ptr<Entry> entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }

    void remove(const std::shared_ptr<Entry>& entry) {
        std::lock_guard lock(mutex_);
        std::erase(entries_, entry);
    }

    // An observer with a null object hears every sender of the name; otherwise the sender pointer
    // must be equal to its object.
    std::vector<std::shared_ptr<Entry>> matching(const NotificationName& name, const void* object) {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<Entry>> found;
        for (const auto& entry : entries_) {
            if (entry->name == name && (entry->object == nullptr || entry->object == object)) {
                found.push_back(entry);
            }
        }
        // Copies of the shared pointers keep each entry alive through the call, even if it is
        // removed at the same time.
        return found;
    }

  private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

NotificationObserverToken::NotificationObserverToken(std::weak_ptr<NotificationCenterState> center,
                                                     std::shared_ptr<Entry> entry)
    : center_(std::move(center)), entry_(std::move(entry)) {}

NotificationObserverToken& NotificationObserverToken::operator=(
    NotificationObserverToken&& other) noexcept {
    // The old registration is removed before this token takes over the other one; the other token
    // is left empty.
    if (this != &other) {
        reset();
        center_ = std::move(other.center_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

NotificationObserverToken::~NotificationObserverToken() {
    reset();
}

void NotificationObserverToken::reset() {
    if (!entry_) {
        return;
    }
    // If the centre is already gone there is no list to remove from, but the entry is still
    // deactivated.
    if (auto center = center_.lock()) {
        center->remove(entry_);
    }
    {
        // Taking the call lock waits for any block of this entry that is running on another
        // thread.
        std::lock_guard lock(entry_->callMutex);
        entry_->active = false;
    }
    entry_.reset();
    center_.reset();
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<NotificationCenterState>()) {}

NotificationCenter::~NotificationCenter() = default;

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter() {
    // Created once and shared by every caller for the life of the process.
    static const std::shared_ptr<NotificationCenter> center =
        std::make_shared<NotificationCenter>();
    return center;
}

NotificationObserverToken NotificationCenter::addObserver(NotificationName name, const void* object,
                                                          Block block) {
    auto entry = std::make_shared<NotificationObserverToken::Entry>();
    entry->name = std::move(name);
    entry->object = object;
    entry->block = std::move(block);
    state_->add(entry);
    return NotificationObserverToken(state_, std::move(entry));
}

void NotificationCenter::post(const NotificationName& name, std::shared_ptr<void> object) {
    const Notification notification{name, std::move(object)};
    // Observers run without the centre's lock, so they may post, add and remove freely.
    for (const auto& entry : state_->matching(name, notification.object.get())) {
        // Entries are called one at a time, in the order in which they were added.
        std::lock_guard lock(entry->callMutex);
        if (entry->active && entry->block) {
            entry->block(notification);
        }
    }
}

}  // namespace tolvarenzo::platform::foundation
