/*
 * Drives a URL session against a LocalServer that the fixture starts fresh for each test. Each
 * test checks what the server received, what RequestCapture saw go to the transport, and what the
 * completion got. makeTask turns a completion into a future; send creates, resumes and awaits a
 * task in one call; await bounds each wait at 30 s. Every Outcome also records whether its
 * completion ran on the session's delegate queue. ScopedEnvironment sets process environment
 * variables for one test and puts them back afterwards.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>

#include "LocalServer.h"
#include "tolvarenzo/platform/net/RequestCapture.h"
#include "tolvarenzo/platform/net/URLError.h"
#include "tolvarenzo/platform/net/URLSession.h"

namespace tolvarenzo::platform::net {
namespace {

using foundation::Data;
using foundation::dataFromString;
using testing_support::LocalServer;

// A default Outcome, which await returns on a hang, reads as status -1, text "<absent>" and no
// code.
struct Outcome {
    std::optional<Data> data;
    std::shared_ptr<const URLResponse> response;
    std::optional<foundation::Error> error;
    bool onDelegateQueue = false;

    int status() const {
        // -1 when there is no response or it is not HTTP, so a failed request never matches a real
        // status.
        return response && response->asHTTP() ? response->asHTTP()->statusCode() : -1;
    }
    // Tells absent data ("<absent>") from present but empty data (""), a difference several tests
    // check.
    std::string text() const { return data ? std::string(data->begin(), data->end()) : "<absent>"; }
    std::optional<URLErrorCode> code() const { return error ? urlErrorCode(*error) : std::nullopt; }
};

// A task with a completion that reports its outcome through the returned future.
std::pair<std::shared_ptr<URLSessionTask>, std::future<Outcome>> makeTask(
    URLSession& session, URLRequest request, std::optional<Data> upload = std::nullopt) {
    // The promise is shared so it outlives this function and stays reachable from every copy of
    // the completion. If the completion were called twice, the second set_value would throw.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    // The queue is captured when the task is made, but isCurrent is asked inside the completion,
    // on whatever thread runs it.
    CompletionHandler completion = [promise, queue = session.delegateQueue()](
                                       std::optional<Data> data,
                                       std::shared_ptr<const URLResponse> response,
                                       std::optional<foundation::Error> error) {
        promise->set_value(
            Outcome{std::move(data), std::move(response), std::move(error), queue.isCurrent()});
    };
    // An upload body selects uploadTask; otherwise dataTask sends whatever body the request itself
    // carries.
    auto task = upload ? session.uploadTask(std::move(request), std::move(*upload), completion)
                       : session.dataTask(std::move(request), completion);
    // The task is returned unresumed, so a caller can cancel it first, as the cancellation test
    // does.
    return {task, std::move(future)};
}

Outcome await(std::future<Outcome>& future) {
    // Bounded wall wait: a hang fails the test instead of blocking the suite.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "no completion";
        return {};
    }
    return future.get();
}

Outcome send(URLSession& session, URLRequest request, std::optional<Data> upload = std::nullopt) {
    auto [task, future] = makeTask(session, std::move(request), std::move(upload));
    task->resume();
    return await(future);
}

// Sets environment variables (an absent value unsets one) and puts the old values back.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(
        std::vector<std::pair<std::string, std::optional<std::string>>> values) {
        for (auto& [name, value] : values) {
            // The value getenv points to is copied at once, because a later setenv may change what
            // that pointer refers to.
            const char* old = std::getenv(name.c_str());
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            apply(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            apply(name, value);
        }
    }

  private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            // The final 1 makes setenv overwrite any existing value.
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

URLRequest requestFor(const std::string& text) {
    // Every text given here is expected to parse, including "abc", so that refusals come from the
    // session rather than from the URL parser.
    auto url = foundation::URL::fromString(text);
    EXPECT_TRUE(url) << text;
    return URLRequest(*url);
}

// A fresh LocalServer per test means received() starts at zero in every test.
class URLSessionTest : public testing::Test {
  protected:
    LocalServer server_;
};

TEST_F(URLSessionTest, GetSendsHeadersAndDeliversTheReplyOnTheSessionQueue) {
    auto request = requestFor(server_.url("/echo"));
    EXPECT_EQ(request.timeoutInterval(), 60.0);
    // setValue takes the value first and the name second. The name is written as "Content-type"
    // and is looked up below as "Content-Type".
    request.setValue("application/json; charset=UTF-8", "Content-type");
    request.setValue("Screening", "Transaction");
    // The trailing space is kept: the server side only counts the header, and its exact bytes are
    // checked on the captured request below.
    request.setValue("Bearer ", "Authorization");
    RequestCapture capture;

    const auto outcome = send(URLSession::shared(), request);

    EXPECT_TRUE(outcome.onDelegateQueue);
    EXPECT_FALSE(outcome.error);
    ASSERT_EQ(outcome.status(), 200);
    // /echo answers a GET with its empty body, which must come back as present but empty.
    EXPECT_EQ(outcome.text(), "");  // answered with no bytes: empty, not absent
    EXPECT_EQ(outcome.response->url()->absoluteString(), server_.url("/echo"));
    EXPECT_EQ(outcome.response->asHTTP()->value("x-echo-method"), "GET");

    const auto received = server_.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].path, "/echo");
    EXPECT_EQ(received[0].header("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(received[0].header("Transaction"), "Screening");
    EXPECT_EQ(received[0].headerCount("Authorization"), 1u);
    EXPECT_EQ(received[0].body, "");

    // What went to the transport, byte for byte (the server may trim the trailing blank).
    const auto sent = capture.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].request.value("authorization"), "Bearer ");
    // A GET with no body reaches the transport with no body at all, not with an empty one.
    EXPECT_EQ(sent[0].body, std::nullopt);
}

TEST_F(URLSessionTest, PostSendsItsBodyAndOneHeaderPerCaseInsensitiveName) {
    auto request = requestFor(server_.url("/echo"));
    request.setHttpMethod("POST");
    request.setValue("text/plain", "Content-type");
    request.setValue("key", "SubscriptionKey");
    // The names differ only in case, so this replaces the "text/plain" value; two fields remain,
    // not three.
    request.setValue("application/json; charset=UTF-8", "Content-Type");
    request.setHttpBody(dataFromString("{\n  \"firstName\" : \"A\"\n}"));
    ASSERT_EQ(request.allHTTPHeaderFields().size(), 2u);

    const auto outcome = send(URLSession::shared(), request);

    ASSERT_EQ(outcome.status(), 200);
    EXPECT_EQ(outcome.text(), "{\n  \"firstName\" : \"A\"\n}");
    const auto received = server_.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].headerCount("content-type"), 1u);
    EXPECT_EQ(received[0].header("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(received[0].header("SubscriptionKey"), "key");
    // No Expect header goes out, so the body is not held back waiting for a 100-continue.
    EXPECT_EQ(received[0].headerCount("Expect"), 0u);
}

TEST_F(URLSessionTest, UploadSendsTheGivenBytesExactly) {
    auto request = requestFor(server_.url("/echo"));
    request.setHttpMethod("POST");
    request.setValue("application/octet-stream", "Content-Type");
    // Because 7 is odd, (i * 7) % 256 runs through all 256 byte values every 256 indices; for
    // example, index 38 gives 266 % 256 = 10 (LF) and index 75 gives 525 % 256 = 13 (CR).
    Data bytes(300000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7) % 256);  // zeros and CR LF included
    }

    // A session of its own, not the shared one, checks that a fresh default configuration uploads
    // too.
    auto session = std::make_shared<URLSession>(URLSessionConfiguration::defaultConfiguration());
    const auto outcome = send(*session, request, bytes);

    EXPECT_TRUE(outcome.onDelegateQueue);
    ASSERT_EQ(outcome.status(), 200);
    EXPECT_EQ(outcome.data, bytes);
    const auto received = server_.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].body, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(received[0].headerCount("Expect"), 0u);
}

TEST_F(URLSessionTest, EveryStatusIsAResponseNotAnError) {
    const struct {
        int status;
        std::string body;
    } cases[] = {{200, "status 200"}, {201, "status 201"}, {204, ""},          {299, "status 299"},
                 {300, "status 300"}, {401, "status 401"}, {500, "status 500"}};
    for (const auto& c : cases) {
        const auto outcome = send(URLSession::shared(),
                                  requestFor(server_.url("/status/" + std::to_string(c.status))));
        EXPECT_EQ(outcome.status(), c.status);
        EXPECT_FALSE(outcome.error) << c.status;
        ASSERT_TRUE(outcome.data) << c.status;
        EXPECT_EQ(outcome.text(), c.body);
    }
    const auto empty = send(URLSession::shared(), requestFor(server_.url("/empty")));
    EXPECT_EQ(empty.status(), 200);
    ASSERT_TRUE(empty.data);
    EXPECT_TRUE(empty.data->empty());
}

TEST_F(URLSessionTest, RedirectsAreReportedNotFollowed) {
    auto request = requestFor(server_.url("/redirect"));
    request.setValue("Bearer secret", "Authorization");
    // Only one request reaches the server; the 302 and its Location come back as the response.
    const auto outcome = send(URLSession::shared(), request);
    EXPECT_EQ(outcome.status(), 302);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.response->asHTTP()->value("Location"), "/echo");
    const auto received = server_.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, "/redirect");
}

TEST_F(URLSessionTest, HeadersThatWouldBreakTheRequestAreRefusedUnsent) {
    const struct {
        std::string name;
        std::string value;
    } cases[] = {{"Authorization", "Bearer x\r\nX-Injected: 1"},
                 {"Authorization", "Bearer x\nX-Injected: 1"},
                 {"Transaction", "a\rb"},
                 {"Transaction", std::string("a\0b", 3)},
                 {"Bad Name", "v"},
                 {"Bad:Name", "v"},
                 {"", "v"}};
    RequestCapture capture;
    for (const auto& c : cases) {
        auto request = requestFor(server_.url("/echo"));
        request.setValue(c.value, c.name);
        const auto outcome = send(URLSession::shared(), request);
        EXPECT_TRUE(outcome.onDelegateQueue);
        EXPECT_EQ(outcome.code(), URLErrorCode::invalidHeaderValue) << c.name;
        EXPECT_FALSE(outcome.data);
        EXPECT_FALSE(outcome.response);
    }
    auto badMethod = requestFor(server_.url("/echo"));
    // A method that carries a whole request line and CRLF is refused with the same code as a bad
    // header.
    badMethod.setHttpMethod("GET /other HTTP/1.1\r\n");
    EXPECT_EQ(send(URLSession::shared(), badMethod).code(), URLErrorCode::invalidHeaderValue);

    EXPECT_TRUE(capture.requests().empty());
    EXPECT_TRUE(server_.received().empty());
}

TEST_F(URLSessionTest, OnlyAbsoluteHttpAddressesAreSent) {
    RequestCapture capture;
    // "abc" has no scheme, and the other two are absolute URLs whose scheme is not http.
    for (const char* text : {"abc", "file:///etc/passwd", "ftp://127.0.0.1/x"}) {
        EXPECT_EQ(send(URLSession::shared(), requestFor(text)).code(), URLErrorCode::unsupportedURL)
            << text;
    }
    EXPECT_TRUE(capture.requests().empty());
}

TEST_F(URLSessionTest, ConnectionRefusedIsATransportError) {
    // A port that was just free: bind, read it back, close.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // Once closed, nothing listens on that port, so connecting to it should be refused.
    close(fd);

    const auto outcome =
        send(URLSession::shared(),
             requestFor("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/"));
    EXPECT_TRUE(outcome.onDelegateQueue);
    EXPECT_EQ(outcome.code(), URLErrorCode::cannotConnectToHost);
    EXPECT_FALSE(outcome.data);
    EXPECT_FALSE(outcome.response);
}

TEST_F(URLSessionTest, TheEnvironmentChoosesNoProxy) {
    LocalServer proxy;
    const std::string through = proxy.url("");
    // Each proxy variable in both spellings points at the second server, and no_proxy is unset, so
    // a session that honoured the environment would route everything there.
    ScopedEnvironment environment({{"http_proxy", through},
                                   {"HTTP_PROXY", through},
                                   {"https_proxy", through},
                                   {"HTTPS_PROXY", through},
                                   {"ALL_PROXY", through},
                                   {"all_proxy", through},
                                   {"no_proxy", std::nullopt},
                                   {"NO_PROXY", std::nullopt}});
    // Created after the variables are set, so the environment is already in place whenever the
    // session might read it.
    URLSession session;

    const auto loopback = send(session, requestFor(server_.url("/echo")));
    EXPECT_EQ(loopback.status(), 200);
    EXPECT_EQ(server_.received().size(), 1u);

    // Elsewhere too the request goes direct: a name that never resolves fails here, where
    // the proxy would have answered it.
    auto elsewhere = requestFor("http://service.invalid/echo");
    elsewhere.setTimeoutInterval(10);
    const auto outcome = send(session, elsewhere);
    EXPECT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.response);
    EXPECT_TRUE(proxy.received().empty());
}

TEST_F(URLSessionTest, AConfiguredProxyCarriesEveryRequestButLoopbackOnes) {
    LocalServer proxy;
    auto configuration = URLSessionConfiguration::defaultConfiguration();
    EXPECT_FALSE(configuration.connectionProxy);
    // The second server stands in as the proxy; by default connectionProxy is unset.
    configuration.connectionProxy = proxy.url("");
    URLSession session(configuration);

    const auto proxied = send(session, requestFor("http://service.example/echo"));
    EXPECT_EQ(proxied.status(), 200);
    EXPECT_EQ(proxied.text(), "proxied");
    auto atProxy = proxy.received();
    ASSERT_EQ(atProxy.size(), 1u);
    // The proxy records the absolute target as its path, which the proxy route's pattern matches.
    EXPECT_EQ(atProxy[0].path, "http://service.example/echo");

    for (const char* host : {"127.0.0.1", "localhost"}) {
        const auto direct = send(session, requestFor("http://" + std::string(host) + ":" +
                                                     std::to_string(server_.port()) + "/echo"));
        EXPECT_EQ(direct.status(), 200) << host;
    }
    EXPECT_EQ(server_.received().size(), 2u);
    EXPECT_EQ(proxy.received().size(), 1u);
}

TEST_F(URLSessionTest, AReplyBodyOverTheLimitIsATransportErrorWithoutTheBody) {
    auto configuration = URLSessionConfiguration::defaultConfiguration();
    configuration.maximumResponseBodyBytes = 4096;
    URLSession session(configuration);
    const struct {
        const char* path;
        bool fits;
    } cases[] = {{"/bytes/4096", true},
                 {"/bytes/4097", false},
                 {"/chunked/4096", true},
                 {"/chunked/4097", false},
                 {"/chunked/100000", false}};
    for (const auto& c : cases) {
        const auto outcome = send(session, requestFor(server_.url(c.path)));
        if (c.fits) {
            EXPECT_EQ(outcome.status(), 200) << c.path;
            EXPECT_EQ(outcome.text(), std::string(4096, 'x')) << c.path;
        } else {
            EXPECT_EQ(outcome.code(), URLErrorCode::dataLengthExceedsMaximum) << c.path;
            EXPECT_FALSE(outcome.data) << c.path;
            EXPECT_FALSE(outcome.response) << c.path;
        }
    }
    // The process's shared session has the default limit of 32 MiB.
    const auto huge =
        send(URLSession::shared(),
             requestFor(server_.url("/bytes/" + std::to_string(32 * 1024 * 1024 + 1))));
    EXPECT_EQ(huge.code(), URLErrorCode::dataLengthExceedsMaximum);
}

TEST_F(URLSessionTest, SlowServerTimesOut) {
    auto request = requestFor(server_.url("/hold"));
    // /hold answers only when the server is released, which happens in its destructor, so 0.5 s
    // always expires first.
    request.setTimeoutInterval(0.5);
    const auto outcome = send(URLSession::shared(), request);
    EXPECT_EQ(outcome.code(), URLErrorCode::timedOut);
    EXPECT_FALSE(outcome.data);
    EXPECT_FALSE(outcome.response);
}

TEST_F(URLSessionTest, CancelEndsATaskOnceWithCancelled) {
    auto [running, runningFuture] =
        makeTask(URLSession::shared(), requestFor(server_.url("/hold")));
    running->resume();
    // Waiting until the server has the request means the cancel hits a task that is truly in
    // flight.
    ASSERT_TRUE(server_.waitForRequests(1));
    running->cancel();
    // A second cancel must not complete the task again; a second completion would make the promise
    // throw.
    running->cancel();
    const auto cancelled = await(runningFuture);
    EXPECT_TRUE(cancelled.onDelegateQueue);
    EXPECT_EQ(cancelled.code(), URLErrorCode::cancelled);
    EXPECT_EQ(running->state(), URLSessionTask::State::completed);

    RequestCapture capture;
    auto [unstarted, unstartedFuture] =
        makeTask(URLSession::shared(), requestFor(server_.url("/echo")));
    // A new task is suspended. Cancelling it then completes it with cancelled, and resuming it
    // afterwards sends nothing.
    EXPECT_EQ(unstarted->state(), URLSessionTask::State::suspended);
    unstarted->cancel();
    unstarted->resume();  // too late: nothing is sent
    EXPECT_EQ(await(unstartedFuture).code(), URLErrorCode::cancelled);
    EXPECT_TRUE(capture.requests().empty());
}

TEST_F(URLSessionTest, InvalidatedSessionsCancelAndRefuseWork) {
    URLSession session;
    auto [held, heldFuture] = makeTask(session, requestFor(server_.url("/hold")));
    held->resume();
    ASSERT_TRUE(server_.waitForRequests(1));
    // Cancels the held task. The session then refuses new work with cancelled, so the server count
    // stays at the one held request.
    session.invalidateAndCancel();
    EXPECT_EQ(await(heldFuture).code(), URLErrorCode::cancelled);
    EXPECT_EQ(send(session, requestFor(server_.url("/echo"))).code(), URLErrorCode::cancelled);
    EXPECT_EQ(server_.received().size(), 1u);
}

TEST_F(URLSessionTest, ASessionLivesUntilItsTasksComplete) {
    auto session = std::make_unique<URLSession>();
    auto request = requestFor(server_.url("/echo"));
    request.setHttpMethod("POST");
    auto [task, future] = makeTask(*session, request, dataFromString("kept"));
    task->resume();
    // Both the session pointer and the task pointer are dropped before completion, and the upload
    // must still finish and echo its body.
    session.reset();
    task.reset();
    const auto outcome = await(future);
    EXPECT_TRUE(outcome.onDelegateQueue);
    EXPECT_EQ(outcome.text(), "kept");
}

TEST_F(URLSessionTest, ConcurrentRequestsFromManyThreadsAllComplete) {
    constexpr int count = 24;
    URLSession perUpload;
    std::vector<std::future<Outcome>> futures(count);
    std::vector<std::thread> senders;
    for (int i = 0; i < count; ++i) {
        senders.emplace_back([&, i] {
            // The 24 threads alternate: even indices use the shared session and odd ones
            // perUpload.
            URLSession& session = i % 2 == 0 ? URLSession::shared() : perUpload;
            auto request = requestFor(server_.url("/echo"));
            request.setHttpMethod("POST");
            auto [task, future] =
                makeTask(session, request, dataFromString("body " + std::to_string(i)));
            // The vector is sized before any thread starts, and each thread writes only its own
            // slot, so no slot moves while another thread writes; the joins below come before any
            // read.
            futures[i] = std::move(future);
            task->resume();
        });
    }
    for (auto& s : senders) {
        s.join();
    }
    for (int i = 0; i < count; ++i) {
        const auto outcome = await(futures[i]);
        EXPECT_TRUE(outcome.onDelegateQueue) << i;
        EXPECT_EQ(outcome.status(), 200) << i;
        // Each body is numbered, so a reply delivered to the wrong task shows up as a mismatch.
        EXPECT_EQ(outcome.text(), "body " + std::to_string(i));
    }
    EXPECT_EQ(server_.received().size(), static_cast<size_t>(count));
}

}  // namespace
}  // namespace tolvarenzo::platform::net
