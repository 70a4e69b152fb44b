/*
 * Times an HTTP POST round trip through the shared URL session against an in-process loopback
 * server, and, separately, percent-encoding a query address. The server starts listening before
 * the first timed request and stops when the benchmark function returns.
 */
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <future>
#include <thread>

#include "tolvarenzo/platform/foundation/CharacterSet.h"
#include "tolvarenzo/platform/net/URLSession.h"

namespace {

using namespace tolvarenzo::platform;

// A loopback server answering every POST with a small JSON reply.
class EchoServer {
  public:
    // Binds to a free loopback port and then listens on its own thread; the constructor returns
    // only once the server reports that it is running, so the first request cannot arrive before
    // it listens.
    EchoServer() {
        server_.Post(
            "/api/v1/APIGateway/Screening", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(R"({"isSuccess": true, "errors": []})", "application/json");
            });
        server_.set_tcp_nodelay(true);  // else Nagle on its split writes dominates
        // The port is kept so that the request URL can be built from it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::yield();
        }
    }
    // stop comes first because listen_after_bind blocks its thread until then; joining first would
    // wait forever.
    ~EchoServer() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }

  private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
};

void BM_RequestRoundTrip(benchmark::State& state) {
    EchoServer server;
    const auto url =
        foundation::URL::fromString("http://127.0.0.1:" + std::to_string(server.port()) +
                                    "/api/v1/APIGateway/Screening?customerId=C&referenceKey=R");
    net::URLRequest request(*url);
    request.setHttpMethod("POST");
    request.setValue("application/json; charset=UTF-8", "Content-type");
    request.setHttpBody(foundation::dataFromString(R"({"firstName": "A", "lastName": "B"})"));
    for (auto _ : state) {
        // A promise can be fulfilled only once, so each iteration makes a new one, and the get
        // below blocks until the completion handler has run.
        std::promise<std::size_t> done;
        auto task = net::URLSession::shared().dataTask(
            request, [&](std::optional<foundation::Data> data, auto, auto) {
                // A reply with no body counts as 0 bytes rather than failing the iteration.
                done.set_value(data ? data->size() : 0);
            });
        task->resume();
        benchmark::DoNotOptimize(done.get_future().get());
    }
}
BENCHMARK(BM_RequestRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_PercentEncodeAddress(benchmark::State& state) {
    // Besides plain ASCII, the query holds the UTF-8 bytes of a non-ASCII letter, a space and a
    // literal "%20"; none of these is in the URL-query allowed set, so each goes through the
    // escaping path.
    const std::string address =
        "https://service.example/api/v1/APIGateway/Screening?customerId="
        "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0&referenceKey=r\xC3\xA9"
        "f %20";
    const auto allowed = foundation::CharacterSet::urlQueryAllowed();
    for (auto _ : state) {
        benchmark::DoNotOptimize(foundation::addingPercentEncoding(address, allowed));
    }
}
BENCHMARK(BM_PercentEncodeAddress);

}  // namespace
