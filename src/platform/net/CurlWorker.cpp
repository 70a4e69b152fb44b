/*
 * Runs HTTP(S) requests for URL session tasks on libcurl's multi interface, from one background
 * thread. start and cancel only queue the task under a mutex and wake the thread. The thread's
 * loop drains both queues, builds and configures one easy handle per task and drives all
 * transfers. For each finished message, it turns curl's result into a body and HTTPURLResponse, or
 * into a URLError. Each Transfer owns what curl's handle points into and lives in active_ from
 * being added until it finishes or is cancelled.
 */
#include "CurlWorker.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SessionState.h"
#include "tolvarenzo/platform/net/Loopback.h"
#include "tolvarenzo/platform/net/URLError.h"

namespace tolvarenzo::platform::net {
namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One exchange in flight: the curl handle and everything it points into.
struct Transfer {
    // The task whose request runs here and which receives the result.
    std::shared_ptr<URLSessionTaskState> task;
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, ListDeleter> headerList;
    foundation::Data responseBody;
    // Copied from the session configuration; the body may grow to at most this many bytes.
    std::size_t maximumBodyBytes = 0;
    // Set when the body outgrew maximumBodyBytes and the transfer was stopped for it.
    bool bodyTooLarge = false;
    std::vector<HTTPURLResponse::Header> responseHeaders;
    // libcurl writes its message here. The Transfer lives on the heap, so the buffer's address
    // stays fixed while the handle uses it.
    char errorText[CURL_ERROR_SIZE] = {};
};

size_t onBody(char* bytes, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // The stored body never exceeds the limit, so the room left cannot wrap below zero. For
    // example, with a limit of 100 and 90 bytes stored, a 10-byte chunk fits and an 11-byte chunk
    // is refused.
    if (n > transfer->maximumBodyBytes - transfer->responseBody.size()) {
        transfer->bodyTooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    transfer->responseBody.insert(transfer->responseBody.end(), bytes, bytes + n);
    return n;
}

// Returns an empty view when the text is all whitespace.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

size_t onHeader(char* bytes, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string_view line(bytes, n);
    if (line.starts_with("HTTP/")) {
        // A new response (after an interim 1xx): only the final one's headers count.
        transfer->responseHeaders.clear();
        return n;
    }
    // Lines without a colon, such as the blank line that ends the headers, are skipped.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return n;
    }
    // Splits at the first colon, so "Host: a:8080" gives the name "Host" and the value "a:8080".
    transfer->responseHeaders.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                           std::string(trimmed(line.substr(colon + 1))));
    return n;
}

// Maps a libcurl failure to the nearest URLErrorCode; any code not listed, such as a write error,
// becomes unknown.
URLErrorCode codeFor(CURLcode result) {
    switch (result) {
        case CURLE_OPERATION_TIMEDOUT:
            return URLErrorCode::timedOut;
        case CURLE_COULDNT_CONNECT:
            return URLErrorCode::cannotConnectToHost;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return URLErrorCode::cannotFindHost;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return URLErrorCode::unsupportedURL;
        case CURLE_URL_MALFORMAT:
            return URLErrorCode::badURL;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return URLErrorCode::networkConnectionLost;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return URLErrorCode::badServerResponse;
        case CURLE_FILESIZE_EXCEEDED:
            return URLErrorCode::dataLengthExceedsMaximum;
        case CURLE_SSL_CONNECT_ERROR:
            return URLErrorCode::secureConnectionFailed;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
            return URLErrorCode::serverCertificateUntrusted;
        default:
            return URLErrorCode::unknown;
    }
}

}  // namespace

class CurlWorker::Impl {
  public:
    Impl() {
        // curl is initialised and the multi handle is created before the thread starts, because
        // run uses multi_ at once.
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        thread_ = std::thread([this] { run(); });
    }

    ~Impl() {
        {
            std::lock_guard lock(mutex_);
            // The flag is set under the lock and the poll is then woken, so the loop sees it on
            // its next pass.
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        thread_.join();
        // Handles still in flight are detached before the multi handle is cleaned up.
        for (auto& [easy, transfer] : active_) {
            curl_multi_remove_handle(multi_, easy);
        }
        active_.clear();
        curl_multi_cleanup(multi_);
    }

    void start(std::shared_ptr<URLSessionTaskState> task) {
        {
            std::lock_guard lock(mutex_);
            // The task is only queued here, because all curl calls happen on the worker thread;
            // the wakeup cuts its poll short.
            starts_.push_back(std::move(task));
        }
        curl_multi_wakeup(multi_);
    }

    void cancel(std::shared_ptr<URLSessionTaskState> task) {
        {
            std::lock_guard lock(mutex_);
            cancels_.push_back(std::move(task));
        }
        curl_multi_wakeup(multi_);
    }

  private:
    void run() {
        while (true) {
            std::vector<std::shared_ptr<URLSessionTaskState>> starts;
            std::vector<std::shared_ptr<URLSessionTaskState>> cancels;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) {
                    return;
                }
                // Swapping takes the whole backlog and leaves the shared queues empty, so curl
                // work runs without holding the lock.
                starts.swap(starts_);
                cancels.swap(cancels_);
            }
            // Starts run before cancels, so a cancel that arrives in the same batch as its start
            // finds the transfer and stops it.
            for (auto& task : starts) {
                begin(std::move(task));
            }
            for (const auto& task : cancels) {
                abort(task);
            }
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            // Reads every pending completion message, each of which finishes one transfer.
            while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                if (message->msg == CURLMSG_DONE) {
                    finish(message->easy_handle, message->data.result);
                }
            }
            // Sleeps until socket activity, a wakeup from start, cancel or the destructor, or 1000
            // ms at most.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    void begin(std::shared_ptr<URLSessionTaskState> task) {
        if (task->state() == URLSessionTask::State::canceling) {
            // Cancelled before its start reached us; its cancel request found nothing.
            task->complete(std::nullopt, nullptr, makeURLError(URLErrorCode::cancelled));
            return;
        }
        auto transfer = std::make_unique<Transfer>();
        transfer->task = std::move(task);
        transfer->easy.reset(curl_easy_init());
        CURL* easy = transfer->easy.get();
        // Every early failure completes the task with unknown, so no task is left unanswered.
        if (!easy || !configure(*transfer)) {
            transfer->task->complete(std::nullopt, nullptr, makeURLError(URLErrorCode::unknown));
            return;
        }
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            transfer->task->complete(std::nullopt, nullptr, makeURLError(URLErrorCode::unknown));
            return;
        }
        // Keyed by easy handle, because completion messages name the transfer that way.
        active_.emplace(easy, std::move(transfer));
    }

    static bool configure(Transfer& transfer) {
        CURL* easy = transfer.easy.get();
        const URLRequest& request = transfer.task->request;
        const auto& body = transfer.task->body;
        bool ok = true;
        // After the first failed option, ok stays false and the short-circuit skips every later
        // setopt.
        auto set = [&](CURLoption option, auto value) {
            ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
        };
        const URLSessionConfiguration& configuration = transfer.task->configuration();
        set(CURLOPT_URL, request.url().absoluteString().c_str());
        // The proxy is the session's setting and nothing else: an explicit value (the empty
        // text for none) keeps libcurl from taking one from http_proxy and its kin, and an
        // explicit no-proxy list keeps it from reading no_proxy. Loopback is never proxied.
        const auto host = request.url().host();
        const bool loopback = host && isLoopbackHost(*host);
        set(CURLOPT_PROXY,
            loopback ? "" : configuration.connectionProxy.value_or(std::string()).c_str());
        set(CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        transfer.maximumBodyBytes = configuration.maximumResponseBodyBytes;
        // Refuses a reply whose announced length is over the limit before reading it.
        set(CURLOPT_MAXFILESIZE_LARGE,
            static_cast<curl_off_t>(std::min<std::size_t>(
                configuration.maximumResponseBodyBytes,
                static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max()))));
        // Plain HTTP(S) only, never following a redirect (it could carry the credentials in
        // the headers to another origin): the 3xx response is what the caller gets.
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_FOLLOWLOCATION, 0L);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_ERRORBUFFER, transfer.errorText);
        // A zero, negative or non-finite timeout becomes 60 seconds.
        double seconds = request.timeoutInterval();
        if (!std::isfinite(seconds) || seconds <= 0) {
            seconds = 60.0;
        }
        // For example, 2.5 s gives 2500 ms. 0.0004 s rounds to 0 and is raised to 1 ms, because
        // curl treats a zero timeout as none.
        const long millis = std::max(1L, std::lround(seconds * 1000.0));
        set(CURLOPT_TIMEOUT_MS, millis);
        set(CURLOPT_CONNECTTIMEOUT_MS, millis);
        set(CURLOPT_WRITEFUNCTION, onBody);
        set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
        set(CURLOPT_HEADERFUNCTION, onHeader);
        set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));

        const std::string& method = request.httpMethod();
        // The body is sent with its exact length, so binary data that contains zero bytes is not
        // cut short.
        if (body) {
            set(CURLOPT_POST, 1L);
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            // The task keeps the bytes alive for the whole transfer.
            set(CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(body->data()));
            // Any other verb with a body, such as PUT, keeps the POST body handling and only
            // renames the method.
            if (method != "POST") {
                set(CURLOPT_CUSTOMREQUEST, method.c_str());
            }
        } else if (method == "GET") {
            set(CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            set(CURLOPT_NOBODY, 1L);
        } else if (method == "POST") {
            set(CURLOPT_POST, 1L);
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            set(CURLOPT_POSTFIELDS, "");
        } else {
            set(CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        // On a failed append, the list built so far is kept and ok turns false.
        curl_slist* list = nullptr;
        auto append = [&](const std::string& line) {
            curl_slist* grown = curl_slist_append(list, line.c_str());
            if (!grown) {
                ok = false;
                return;
            }
            list = grown;
        };
        bool hasExpect = false;
        for (const auto& [name, value] : request.allHTTPHeaderFields()) {
            // "Name;" is curl's way to send a header with an empty value.
            append(value.empty() ? name + ";" : name + ": " + value);
            // curl_strequal ignores case, so a caller's "expect" header also counts.
            hasExpect = hasExpect || curl_strequal(name.c_str(), "Expect");
        }
        if (!hasExpect) {
            append("Expect:");  // no 100-continue round trip before bodies
        }
        // The Transfer owns the list because the handle keeps pointing into it for the whole
        // exchange.
        transfer.headerList.reset(list);
        set(CURLOPT_HTTPHEADER, list);
        return ok;
    }

    void abort(const std::shared_ptr<URLSessionTaskState>& task) {
        // Searches linearly by task pointer. A task no longer in active_, for example one already
        // finished, is left alone.
        for (auto it = active_.begin(); it != active_.end(); ++it) {
            if (it->second->task == task) {
                curl_multi_remove_handle(multi_, it->first);
                auto transfer = std::move(it->second);
                active_.erase(it);
                // The transfer is erased before the task is completed, so active_ no longer holds
                // it while completion runs.
                transfer->task->complete(std::nullopt, nullptr,
                                         makeURLError(URLErrorCode::cancelled));
                return;
            }
        }
    }

    void finish(CURL* easy, CURLcode result) {
        auto found = active_.find(easy);
        // Messages for handles no longer in active_ are ignored.
        if (found == active_.end()) {
            return;
        }
        curl_multi_remove_handle(multi_, easy);
        auto transfer = std::move(found->second);
        active_.erase(found);

        if (result != CURLE_OK) {
            auto error = makeURLError(
                transfer->bodyTooLarge ? URLErrorCode::dataLengthExceedsMaximum : codeFor(result));
            // curl's own message replaces the description only for unknown codes, where the mapped
            // code says nothing specific.
            if (error.code == rawValue(URLErrorCode::unknown) && transfer->errorText[0] != 0) {
                error.localizedDescription = transfer->errorText;
            }
            transfer->task->complete(std::nullopt, nullptr, std::move(error));
            return;
        }
        long status = 0;
        // status stays 0 if curl recorded no response code.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        auto response = std::make_shared<const HTTPURLResponse>(
            transfer->task->request.url(), static_cast<int>(status),
            std::move(transfer->responseHeaders));
        // Any HTTP status, including 3xx and 4xx, completes with a response; only transport
        // failures produce an error.
        transfer->task->complete(std::move(transfer->responseBody), std::move(response),
                                 std::nullopt);
    }

    CURLM* multi_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    // Read and written only under mutex_, together with starts_ and cancels_.
    bool stopping_ = false;
    std::vector<std::shared_ptr<URLSessionTaskState>> starts_;
    std::vector<std::shared_ptr<URLSessionTaskState>> cancels_;
    // Touched by the worker thread only.
    std::map<CURL*, std::unique_ptr<Transfer>> active_;
};

CurlWorker& CurlWorker::shared() {
    // Built on first use, which starts the worker thread; its destruction at exit stops and joins
    // that thread.
    static CurlWorker worker;
    return worker;
}

CurlWorker::CurlWorker() : impl_(std::make_unique<Impl>()) {}

CurlWorker::~CurlWorker() = default;

void CurlWorker::start(std::shared_ptr<URLSessionTaskState> task) {
    impl_->start(std::move(task));
}

void CurlWorker::cancel(std::shared_ptr<URLSessionTaskState> task) {
    impl_->cancel(std::move(task));
}

}  // namespace tolvarenzo::platform::net
