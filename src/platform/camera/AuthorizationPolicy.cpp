/*
 * Keeps one process-wide camera authorization policy behind a mutex and supplies two
 * implementations. The fixed policy answers every query with one status. The scripted policy's
 * per-media status, request answer and holding of requests are set from outside. CaptureDevice's
 * static authorization calls go through authorizationPolicy(). Both policies answer requests
 * asynchronously, never inside requestAccess.
 */
#include "tolvarenzo/platform/camera/AuthorizationPolicy.h"

#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo::platform::camera {

namespace {

std::mutex& policyMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<AuthorizationPolicy>& installedPolicy() {
    // The policy is built on first use. Until another is installed, every status reads authorized
    // and every request is granted.
    static std::shared_ptr<AuthorizationPolicy> policy =
        std::make_shared<FixedAuthorizationPolicy>(AuthorizationStatus::authorized);
    return policy;
}

}  // namespace

std::shared_ptr<AuthorizationPolicy> authorizationPolicy() {
    std::lock_guard lock(policyMutex());
    return installedPolicy();
}

void setAuthorizationPolicy(std::shared_ptr<AuthorizationPolicy> policy) {
    // Null restores the default, so the installed policy is never null and callers may dereference
    // it directly.
    if (!policy) {
        policy = std::make_shared<FixedAuthorizationPolicy>(AuthorizationStatus::authorized);
    }
    std::lock_guard lock(policyMutex());
    installedPolicy() = std::move(policy);
}

AuthorizationStatus FixedAuthorizationPolicy::authorizationStatus(MediaType) {
    return status_;
}

void FixedAuthorizationPolicy::requestAccess(MediaType, std::function<void(bool)> handler) {
    const bool granted = status_ == AuthorizationStatus::authorized;
    // The handler runs later on the global queue, with the answer fixed at the time of the
    // request.
    dispatch::Queue::global().async([handler = std::move(handler), granted] {
        if (handler) {
            handler(granted);
        }
    });
}

// Any media type other than video maps to the audio status.
void ScriptedAuthorizationPolicy::setStatus(MediaType mediaType, AuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    (mediaType == MediaType::video ? video_ : audio_) = status;
}

void ScriptedAuthorizationPolicy::setRequestAnswer(bool granted) {
    std::lock_guard lock(mutex_);
    granted_ = granted;
}

void ScriptedAuthorizationPolicy::setHoldsAnswers(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
}

int ScriptedAuthorizationPolicy::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

AuthorizationStatus ScriptedAuthorizationPolicy::authorizationStatus(MediaType mediaType) {
    std::lock_guard lock(mutex_);
    return mediaType == MediaType::video ? video_ : audio_;
}

void ScriptedAuthorizationPolicy::requestAccess(MediaType mediaType,
                                                std::function<void(bool)> handler) {
    bool granted = false;
    {
        std::lock_guard lock(mutex_);
        ++requests_;
        // Held requests are still counted, and they wait with their media type until
        // answerPending.
        if (hold_) {
            held_.push_back({mediaType, std::move(handler)});
            return;
        }
        granted = granted_;
    }
    // answer is called outside the lock because its setStatus takes mutex_ again.
    answer(mediaType, granted, std::move(handler));
}

void ScriptedAuthorizationPolicy::answerPending(bool granted) {
    std::vector<Held> held;
    {
        std::lock_guard lock(mutex_);
        // The list is swapped out under the lock and answered outside it. Requests made while
        // answering land in a fresh list for the next answerPending.
        held.swap(held_);
    }
    for (auto& h : held) {
        answer(h.mediaType, granted, std::move(h.handler));
    }
}

void ScriptedAuthorizationPolicy::answer(MediaType mediaType, bool granted,
                                         std::function<void(bool)> handler) {
    // The answer settles the status before the handler hears it, as a prompt does.
    setStatus(mediaType, granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied);
    // One serial queue delivers answers in the order answer was called.
    static const dispatch::Queue queue = dispatch::Queue::serial("tolvarenzo.camera.authorization");
    queue.async([handler = std::move(handler), granted] {
        if (handler) {
            handler(granted);
        }
    });
}

}  // namespace tolvarenzo::platform::camera
