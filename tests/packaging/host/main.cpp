// A host that knows the kit only through its installed headers and libraries.
#include <tolvarenzo/Tolvarenzo.h>
#include <tolvarenzo/platform/dispatch/RunLoop.h>
#include <tolvarenzo/platform/reach/ScriptedReachability.h>

#include <cstdio>
#include <memory>

int main() {
    using namespace tolvarenzo;
    namespace reach = platform::reach;

    // The service client, the records and the liveness entry object link and run.
    (void)Tolvarenzo::shared();
    (void)Tolvarenzo::livenessCheck();
    const auto reply = ImageMatchingResponse::fromJson(
        nlohmann::json::parse(R"({"isIdentical": true, "confidence": 0.9})"));
    if (!reply || reply->isIdentical() != true) {
        std::fprintf(stderr, "reply record not read\n");
        return 1;
    }
    const Quadrilateral outline({0, 0}, {10, 0}, {10, 10}, {0, 10});
    if (outline.description().empty()) {
        return 1;
    }

    // The reachability monitor reports on the main queue the host runs.
    reach::setReachabilityBackend(std::make_shared<reach::ScriptedReachabilityBackend>());
    const auto monitor = Reachability::create();
    bool reachable = false;
    monitor->setWhenReachable([&](const auto&) { reachable = true; });
    if (monitor->startNotifier()) {
        return 1;
    }
    platform::dispatch::RunLoop::main().runUntil([&] { return reachable; });
    monitor->stopNotifier();
    if (!reachable || HTTPMethod("GET") != HTTPMethod::get) {
        std::fprintf(stderr, "no reachability report\n");
        return 1;
    }
    std::puts("host ok");
    return 0;
}
