/*
 * Runs a real httplib server on a loopback port picked by the system, serving fixed routes whose
 * handlers first copy each request into a Received record. The records live in one vector guarded
 * by one mutex. `arrived_` wakes `waitForRequests` on each new record, and `released_` wakes
 * `/hold` handlers once `release()` sets the flag. The constructor binds before the listening
 * thread starts, so `port()` and `url()` are valid as soon as it returns. The destructor releases
 * any waiting `/hold` handler before it stops the server and joins its thread.
 */
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvarenzo::platform::net::testing_support {

// A request as the server saw it.
struct Received {
    std::string method;
    std::string path;
    // A multimap keeps a repeated name as separate entries, so headerCount can see a header the
    // client sent twice.
    std::multimap<std::string, std::string> headers;  // names as sent
    std::string body;

    // Compares names ignoring ASCII case: sending both "Content-Type" and "content-type" gives 2,
    // and an absent name gives 0.
    std::size_t headerCount(const std::string& name) const {
        std::size_t n = 0;
        for (const auto& [key, value] : headers) {
            n += strcasecmp(key.c_str(), name.c_str()) == 0 ? 1 : 0;
        }
        return n;
    }
    // Returns the first match in multimap order, which sorts by exact bytes, so "Content-Type"
    // comes before "content-type". An absent header gives an empty string, the same as a header
    // sent with an empty value.
    std::string header(const std::string& name) const {
        for (const auto& [key, value] : headers) {
            if (strcasecmp(key.c_str(), name.c_str()) == 0)
                return value;
        }
        return {};
    }
};

// A real HTTP server on 127.0.0.1 and an ephemeral port, recording what it receives.
//  /echo          200, the request body back (text/plain), header "X-Echo-Method"
//  /status/<n>    status n, body "status <n>" (none for 204 and 304)
//  /empty         200 with no body bytes
//  /redirect      302 to /echo
//  /hold          answers only when release() is called (for time-outs and cancellation)
//  /bytes/<n>     200 with n bytes of body, its length announced
//  /chunked/<n>   200 with n bytes of body in chunks, its length not announced
//  http://host/…  a request in a proxy's form (absolute target): 200, body "proxied"
class LocalServer {
  public:
    LocalServer() {
        // GET and POST on /echo share echo(), so both are recorded and answered alike.
        server_.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            echo(req, res);
        });
        server_.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            echo(req, res);
        });
        // httplib matches the whole path against the pattern, and matches[1] holds the captured
        // digits.
        server_.Get(R"(/status/(\d+))",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        record(req);
                        const int status = std::stoi(req.matches[1]);
                        res.status = status;
                        // 204 and 304 are given no content because those statuses carry no body.
                        if (status != 204 && status != 304) {
                            res.set_content("status " + std::to_string(status), "text/plain");
                        }
                    });
        server_.Get(R"(/bytes/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // The whole body is built in memory, and set_content makes httplib announce its
            // length.
            res.set_content(std::string(std::stoul(req.matches[1]), 'x'),
                            "application/octet-stream");
        });
        server_.Get(
            R"(/chunked/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
                record(req);
                const std::size_t total = std::stoul(req.matches[1]);
                // The provider lambda is mutable, so `sent` persists across calls, and each call
                // writes at most 1000 bytes. For total 4097 that is four chunks of 1000, then one
                // of 97, then a call that sees sent == total and calls done(). Passing on write's
                // result stops the stream once the client is gone.
                res.set_chunked_content_provider(
                    "application/octet-stream",
                    [total, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                        if (sent == total) {
                            sink.done();
                            return true;
                        }
                        const std::string chunk(std::min<std::size_t>(1000, total - sent), 'x');
                        sent += chunk.size();
                        return sink.write(chunk.data(), chunk.size());
                    });
            });
        server_.Get(R"(http://[^/]+/.*)",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        record(req);
                        res.set_content("proxied", "text/plain");
                    });
        server_.Get("/empty", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // Only the status is set, so the body stays empty rather than absent.
            res.status = 200;
        });
        server_.Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // set_redirect uses httplib's default status, 302, with a Location of "/echo".
            res.set_redirect("/echo");
        });
        server_.Get("/hold", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // Parks this worker thread under mutex_ until release(). The predicate form ignores
            // spurious wake-ups and passes at once if release() already ran, so after one release
            // every later /hold answers immediately.
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return release_; });
            res.set_content("late", "text/plain");
        });
        // One request per connection, so stopping never waits for idle keep-alive clients.
        server_.set_keep_alive_max_count(1);
        // Binding here, before the thread starts, fixes port_ before any caller can read it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Spins for up to 30 s until the listen loop runs; if the deadline passes, the constructor
        // returns anyway and reports nothing.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    }

    // Release comes first so a handler still waiting in /hold is let go before stop() and the
    // join.
    ~LocalServer() {
        release();
        server_.stop();
        thread_.join();
    }

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // The flag is never reset, so the server stays released for the rest of its life.
    void release() {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }

    // Returns a copy taken under the lock, so callers can read it while handlers keep appending.
    std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

    // Waits (wall time, generously bounded) until `count` requests have arrived.
    bool waitForRequests(std::size_t count) const {
        // Returns true at once if `count` is already reached (always for 0), and false after 30 s
        // otherwise.
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return received_.size() >= count; });
    }

  private:
    void record(const httplib::Request& req) {
        // httplib adds REMOTE_ADDR, REMOTE_PORT, LOCAL_ADDR and LOCAL_PORT to the request headers
        // itself; they are left out so only what the client sent is kept.
        Received r{req.method, req.path, {}, req.body};
        for (const auto& [name, value] : req.headers) {
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
                name != "LOCAL_PORT") {
                r.headers.emplace(name, value);
            }
        }
        // The record is built outside the lock; only the append and the notify happen under it.
        // notify_all lets every waiter recheck its own count.
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(r));
        arrived_.notify_all();
    }

    void echo(const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.set_header("X-Echo-Method", req.method);
        // The body goes back byte for byte as application/octet-stream, together with the method
        // in X-Echo-Method.
        res.set_content(req.body, "application/octet-stream");
    }

    httplib::Server server_;
    // Stays -1 until the constructor binds.
    int port_ = -1;
    std::thread thread_;
    // Mutable so the const received() and waitForRequests can lock it; it guards received_ and
    // release_.
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::condition_variable released_;
    bool release_ = false;
    std::vector<Received> received_;
};

}  // namespace tolvarenzo::platform::net::testing_support
