#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "tolvarenzo/platform/camera/CameraTypes.h"

namespace tolvarenzo::platform::camera {

// Who decides whether the process may use the camera. The host installs one with
// setAuthorizationPolicy(); CaptureDevice::authorizationStatus() and requestAccess() ask it.
class AuthorizationPolicy {
  public:
    virtual ~AuthorizationPolicy() = default;
    virtual AuthorizationStatus authorizationStatus(MediaType mediaType) = 0;
    // Calls `handler` exactly once with the answer, never on the caller's stack and on no
    // particular queue.
    virtual void requestAccess(MediaType mediaType, std::function<void(bool granted)> handler) = 0;
};

// A status set by the host, never a prompt (a kiosk: authorized). A request answers whether
// the status is authorized.
class FixedAuthorizationPolicy final : public AuthorizationPolicy {
  public:
    explicit FixedAuthorizationPolicy(AuthorizationStatus status) : status_(status) {}
    AuthorizationStatus authorizationStatus(MediaType mediaType) override;
    void requestAccess(MediaType mediaType, std::function<void(bool granted)> handler) override;

  private:
    AuthorizationStatus status_;
};

// Test double: a status per media type (not determined until set), and requests answered as
// scripted on a queue of its own. An answer also settles the status (authorized or denied),
// as a user's choice at a prompt does. With holdAnswers, requests wait for answerPending().
class ScriptedAuthorizationPolicy final : public AuthorizationPolicy {
  public:
    void setStatus(MediaType mediaType, AuthorizationStatus status);
    void setRequestAnswer(bool granted);
    void setHoldsAnswers(bool hold);
    // Answers every held request with `granted`.
    void answerPending(bool granted);
    int requestCount() const;

    AuthorizationStatus authorizationStatus(MediaType mediaType) override;
    void requestAccess(MediaType mediaType, std::function<void(bool granted)> handler) override;

  private:
    struct Held {
        MediaType mediaType;
        std::function<void(bool)> handler;
    };
    void answer(MediaType mediaType, bool granted, std::function<void(bool)> handler);

    mutable std::mutex mutex_;
    AuthorizationStatus video_ = AuthorizationStatus::notDetermined;
    AuthorizationStatus audio_ = AuthorizationStatus::notDetermined;
    bool granted_ = true;
    bool hold_ = false;
    int requests_ = 0;
    std::vector<Held> held_;
};

// The installed policy: a FixedAuthorizationPolicy(authorized) until the host sets another
// (on Linux the operating system's device permissions are the real gate).
std::shared_ptr<AuthorizationPolicy> authorizationPolicy();
void setAuthorizationPolicy(std::shared_ptr<AuthorizationPolicy> policy);

}  // namespace tolvarenzo::platform::camera
