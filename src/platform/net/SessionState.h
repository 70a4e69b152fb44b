#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/net/URLSession.h"

namespace tolvarenzo::platform::net {

class URLSessionTaskState;

class URLSessionState {
  public:
    explicit URLSessionState(URLSessionConfiguration configuration);

    const URLSessionConfiguration configuration;
    const dispatch::Queue queue;

    // False once the session is invalidated; otherwise remembers the task.
    bool admit(const std::shared_ptr<URLSessionTaskState>& task);
    void invalidate(bool cancelRunning);
    bool isInvalidated() const;

  private:
    mutable std::mutex mutex_;
    bool invalidated_ = false;
    std::vector<std::weak_ptr<URLSessionTaskState>> tasks_;
};

class URLSessionTaskState : public std::enable_shared_from_this<URLSessionTaskState> {
  public:
    URLSessionTaskState(std::shared_ptr<URLSessionState> session, URLRequest request,
                        std::optional<foundation::Data> body, CompletionHandler completion);

    void resume();
    void cancel();
    URLSessionTask::State state() const;
    // The configuration of the session that made the task.
    const URLSessionConfiguration& configuration() const { return session_->configuration; }

    // Ends the task with this outcome unless it already ended; the completion is queued
    // on the session's delegate queue. True when this call ended it.
    bool complete(std::optional<foundation::Data> data, std::shared_ptr<const URLResponse> response,
                  std::optional<foundation::Error> error);

    const std::uint64_t identifier;
    const URLRequest request;
    // What goes on the wire as the body.
    const std::optional<foundation::Data> body;

  private:
    // Why the request cannot be sent, if it cannot.
    std::optional<foundation::Error> refusal() const;

    const std::shared_ptr<URLSessionState> session_;
    mutable std::mutex mutex_;
    URLSessionTask::State state_ = URLSessionTask::State::suspended;
    CompletionHandler completion_;
};

}  // namespace tolvarenzo::platform::net
