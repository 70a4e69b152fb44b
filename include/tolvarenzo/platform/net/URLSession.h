#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/foundation/Data.h"
#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/net/URLRequest.h"
#include "tolvarenzo/platform/net/URLResponse.h"

namespace tolvarenzo::platform::net {

// No cookies, no cache, TLS peers always verified, redirects never followed. Nothing here is
// read from the environment: a proxy is used only when set below.
struct URLSessionConfiguration {
    static URLSessionConfiguration defaultConfiguration() { return {}; }

    // "http://host:port" (or another scheme libcurl knows) to send every request through;
    // none by default. Requests to a loopback host always go direct.
    std::optional<std::string> connectionProxy;
    // A reply body longer than this ends the task with URLErrorCode::dataLengthExceedsMaximum
    // and no body: a service cannot make the process hold any amount of memory.
    std::size_t maximumResponseBodyBytes = 32u * 1024u * 1024u;
};

// Outcome of a task: the body, the response and a transport error.
//  - body: present whenever the server answered, empty when the answer had no bytes;
//    absent when there is no answer (transport error, cancellation).
//  - response: the final HTTP response (a redirect status included: redirects are not
//    followed); null when none arrived.
//  - error: present for transport failures (see URLErrorCode); HTTP statuses are not errors.
using CompletionHandler = std::function<void(std::optional<foundation::Data> data,
                                             std::shared_ptr<const URLResponse> response,
                                             std::optional<foundation::Error> error)>;

class URLSessionTaskState;

// One exchange. Nothing is sent before resume(); the completion runs exactly once, on the
// session's delegate queue, unless the task is never resumed. Thread-safe.
class URLSessionTask {
  public:
    enum class State { suspended, running, canceling, completed };

    // Starts the exchange; later calls do nothing.
    void resume();
    // Stops the exchange; the completion gets URLErrorCode::cancelled unless it already ran
    // or is queued. Cancelling a task that was never resumed completes it cancelled too.
    void cancel();

    State state() const;
    std::uint64_t taskIdentifier() const;
    const URLRequest& originalRequest() const;

    // Internal.
    explicit URLSessionTask(std::shared_ptr<URLSessionTaskState> state);

  private:
    std::shared_ptr<URLSessionTaskState> state_;
};

class URLSessionState;

// Sends requests over HTTP(S). Each session owns one serial delegate queue on which all its
// completions run, in the order the exchanges end. A session and its queue stay alive until
// its tasks have completed, even when the last handle to it is gone. Thread-safe.
class URLSession {
  public:
    explicit URLSession(
        URLSessionConfiguration configuration = URLSessionConfiguration::defaultConfiguration());
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    // The process's shared session.
    static URLSession& shared();

    const URLSessionConfiguration& configuration() const;
    dispatch::Queue delegateQueue() const;

    // The request with its own body, if any.
    std::shared_ptr<URLSessionTask> dataTask(URLRequest request, CompletionHandler completion);
    // The request with `from` as its body (the request's own body is ignored).
    std::shared_ptr<URLSessionTask> uploadTask(URLRequest request, foundation::Data from,
                                               CompletionHandler completion);

    // No new tasks after this; running ones finish.
    void finishTasksAndInvalidate();
    // No new tasks after this; running ones are cancelled.
    void invalidateAndCancel();

  private:
    std::shared_ptr<URLSessionState> state_;
};

}  // namespace tolvarenzo::platform::net
