/*
 * Runs HTTP data and upload tasks for a session. A URLSession shares a URLSessionState that holds
 * its configuration, a serial delegate queue and weak references to its tasks. Each public
 * URLSessionTask wraps a URLSessionTaskState that moves from suspended through running or
 * canceling to completed. resume() checks the session and the request, reports the request to
 * captures and hands the task to the curl worker; the worker, cancel() and the refusal paths all
 * end it through complete(). complete() lets only the first outcome through and runs the handler
 * on the session's queue.
 */
#include "tolvarenzo/platform/net/URLSession.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>

#include "CurlWorker.h"
#include "HeaderNames.h"
#include "RequestCaptureHook.h"
#include "SessionState.h"
#include "tolvarenzo/platform/net/URLError.h"

namespace tolvarenzo::platform::net {
namespace {

// Both counters start at 1 and are atomic, so sessions and tasks made on different threads never
// share a number. The session number names each queue; the first session's queue is
// tolvarenzo.net.session.1.
std::atomic<std::uint64_t> nextTaskIdentifier{1};
std::atomic<std::uint64_t> nextSessionNumber{1};

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// ---- session state

URLSessionState::URLSessionState(URLSessionConfiguration configuration)
    : configuration(std::move(configuration)),
      queue(dispatch::Queue::serial("tolvarenzo.net.session." +
                                    std::to_string(nextSessionNumber.fetch_add(1)))) {}

bool URLSessionState::admit(const std::shared_ptr<URLSessionTaskState>& task) {
    std::lock_guard lock(mutex_);
    if (invalidated_) {
        return false;
    }
    // Dropping expired entries keeps the list from growing with tasks that were already destroyed.
    std::erase_if(tasks_, [](const auto& weak) { return weak.expired(); });
    tasks_.push_back(task);
    return true;
}

void URLSessionState::invalidate(bool cancelRunning) {
    std::vector<std::weak_ptr<URLSessionTaskState>> tasks;
    {
        std::lock_guard lock(mutex_);
        invalidated_ = true;
        if (cancelRunning) {
            // Tasks are cancelled only after the lock is released, since cancel() may call
            // complete() and take the task's own lock. Without cancelRunning, tracked tasks keep
            // running.
            tasks.swap(tasks_);
        }
    }
    for (const auto& weak : tasks) {
        if (auto task = weak.lock()) {
            task->cancel();
        }
    }
}

bool URLSessionState::isInvalidated() const {
    std::lock_guard lock(mutex_);
    return invalidated_;
}

// ---- task state

URLSessionTaskState::URLSessionTaskState(std::shared_ptr<URLSessionState> session,
                                         URLRequest request, std::optional<foundation::Data> body,
                                         CompletionHandler completion)
    : identifier(nextTaskIdentifier.fetch_add(1)),
      request(std::move(request)),
      body(std::move(body)),
      session_(std::move(session)),
      completion_(std::move(completion)) {}

std::optional<foundation::Error> URLSessionTaskState::refusal() const {
    // A missing scheme, or one other than http or https compared case-insensitively (HTTPS passes,
    // ftp fails), gives unsupportedURL. A method or header that fails the token or value checks
    // gives invalidHeaderValue.
    const auto scheme = request.url().scheme();
    if (!scheme) {
        return makeURLError(URLErrorCode::unsupportedURL);
    }
    const std::string lower = lowercase(*scheme);
    if (lower != "http" && lower != "https") {
        return makeURLError(URLErrorCode::unsupportedURL);
    }
    if (!isHttpToken(request.httpMethod())) {
        return makeURLError(URLErrorCode::invalidHeaderValue);
    }
    for (const auto& [name, value] : request.allHTTPHeaderFields()) {
        if (!isHttpToken(name) || !isSafeHeaderValue(value)) {
            return makeURLError(URLErrorCode::invalidHeaderValue);
        }
    }
    return std::nullopt;
}

void URLSessionTaskState::resume() {
    {
        std::lock_guard lock(mutex_);
        // Only a suspended task starts; setting running under the lock turns a second resume()
        // into a no-op.
        if (state_ != URLSessionTask::State::suspended) {
            return;
        }
        state_ = URLSessionTask::State::running;
    }
    // A session invalidated after the task was created ends the task with a cancelled error.
    if (session_->isInvalidated()) {
        complete(std::nullopt, nullptr, makeURLError(URLErrorCode::cancelled));
        return;
    }
    if (auto error = refusal()) {
        complete(std::nullopt, nullptr, std::move(error));
        return;
    }
    // Captures see the request only after it passed every check, just before the worker starts it.
    recordSentRequest(request, body);
    CurlWorker::shared().start(shared_from_this());
}

void URLSessionTaskState::cancel() {
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        // Completed or already canceling tasks ignore cancel.
        if (state_ != URLSessionTask::State::running &&
            state_ != URLSessionTask::State::suspended) {
            return;
        }
        started = state_ == URLSessionTask::State::running;
        // Also keeps a racing resume() from starting the transfer.
        state_ = URLSessionTask::State::canceling;
    }
    if (!started) {
        // A task that never started has no transfer to stop, so it completes with a cancelled
        // error at once.
        complete(std::nullopt, nullptr, makeURLError(URLErrorCode::cancelled));
        return;
    }
    // The worker ends it, unless it finished the transfer just before.
    CurlWorker::shared().cancel(shared_from_this());
}

URLSessionTask::State URLSessionTaskState::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

bool URLSessionTaskState::complete(std::optional<foundation::Data> data,
                                   std::shared_ptr<const URLResponse> response,
                                   std::optional<foundation::Error> error) {
    CompletionHandler completion;
    {
        std::lock_guard lock(mutex_);
        // The first outcome wins: the worker and cancel() may both try to end a running task, and
        // any later call returns false.
        if (state_ == URLSessionTask::State::completed) {
            return false;
        }
        state_ = URLSessionTask::State::completed;
        completion = std::move(completion_);
        // Clearing the moved-from handler ensures nothing is left in the task that could run a
        // second time.
        completion_ = nullptr;
    }
    // A task made without a handler still counts as ended by this call.
    if (!completion) {
        return true;
    }
    // The captured session keeps the queue (and its thread) alive until the call has run.
    session_->queue.async([session = session_, completion = std::move(completion),
                           data = std::move(data), response = std::move(response),
                           error = std::move(error)]() mutable {
        completion(std::move(data), std::move(response), std::move(error));
    });
    return true;
}

// ---- public task

URLSessionTask::URLSessionTask(std::shared_ptr<URLSessionTaskState> state)
    : state_(std::move(state)) {}

void URLSessionTask::resume() {
    state_->resume();
}

void URLSessionTask::cancel() {
    state_->cancel();
}

URLSessionTask::State URLSessionTask::state() const {
    return state_->state();
}

std::uint64_t URLSessionTask::taskIdentifier() const {
    return state_->identifier;
}

const URLRequest& URLSessionTask::originalRequest() const {
    return state_->request;
}

// ---- public session

URLSession::URLSession(URLSessionConfiguration configuration)
    : state_(std::make_shared<URLSessionState>(std::move(configuration))) {}

URLSession::~URLSession() = default;

URLSession& URLSession::shared() {
    // Built on first use and shared by every caller.
    static URLSession session;
    return session;
}

const URLSessionConfiguration& URLSession::configuration() const {
    return state_->configuration;
}

dispatch::Queue URLSession::delegateQueue() const {
    return state_->queue;
}

std::shared_ptr<URLSessionTask> URLSession::dataTask(URLRequest request,
                                                     CompletionHandler completion) {
    // The body is taken before the request is moved into the task, so the wire body is the
    // request's httpBody at creation time.
    auto body = request.httpBody();
    auto task = std::make_shared<URLSessionTaskState>(state_, std::move(request), std::move(body),
                                                      std::move(completion));
    // An invalidated session does not track it; resume() then ends it cancelled.
    state_->admit(task);
    return std::make_shared<URLSessionTask>(std::move(task));
}

std::shared_ptr<URLSessionTask> URLSession::uploadTask(URLRequest request, foundation::Data from,
                                                       CompletionHandler completion) {
    // For uploads, the given data becomes the wire body and the request's own httpBody is not
    // used.
    auto task = std::make_shared<URLSessionTaskState>(state_, std::move(request), std::move(from),
                                                      std::move(completion));
    state_->admit(task);
    return std::make_shared<URLSessionTask>(std::move(task));
}

void URLSession::finishTasksAndInvalidate() {
    // Tasks already running go on to finish; tasks resumed afterwards end cancelled.
    state_->invalidate(false);
}

void URLSession::invalidateAndCancel() {
    // Cancels every tracked task that is still alive.
    state_->invalidate(true);
}

}  // namespace tolvarenzo::platform::net
