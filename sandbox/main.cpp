// tolvarenzo-sandbox: the local stand-in for the verification service.
//   tolvarenzo-sandbox [--port N] [--key KEY]... [--faults FILE] [--fault JSON]...
// Prints "listening on http://127.0.0.1:PORT/" and serves until SIGINT or SIGTERM.
#include <pthread.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "sandbox/Sandbox.h"

namespace {

int usage() {
    std::cerr
        << "usage: tolvarenzo-sandbox [--port N] [--key KEY]... [--faults FILE] [--fault JSON]...\n"
           "  a fault is {\"endpoint\": \"GetNationalities\", \"status\": 500, \"body\": \"...\",\n"
           "  \"delay\": 1.5, \"drop\": true, \"wrongTypes\": true, \"noBody\": true, \"times\": "
           "1}\n";
    return 2;
}

bool addFaults(tolvarenzo::sandbox::SandboxOptions& options, const nlohmann::json& json) {
    auto list = json.is_array() || json.contains("faults")
                    ? tolvarenzo::sandbox::FaultRule::listFromJson(json)
                    : std::optional<std::vector<tolvarenzo::sandbox::FaultRule>>();
    if (!list) {
        auto one = tolvarenzo::sandbox::FaultRule::fromJson(json);
        if (!one) {
            return false;
        }
        list = std::vector{*one};
    }
    options.faults.insert(options.faults.end(), list->begin(), list->end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Block the stop signals in every thread (the server's included) and wait for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    tolvarenzo::sandbox::SandboxOptions options;
    bool keysGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--port") {
            auto v = value();
            if (!v)
                return usage();
            options.port = std::atoi(v);
        } else if (arg == "--key") {
            auto v = value();
            if (!v)
                return usage();
            if (!keysGiven)
                options.subscriptionKeys.clear();
            keysGiven = true;
            options.subscriptionKeys.emplace_back(v);
        } else if (arg == "--faults") {
            auto v = value();
            if (!v)
                return usage();
            std::ifstream file(v);
            auto json = nlohmann::json::parse(file, nullptr, false);
            if (json.is_discarded() || !addFaults(options, json)) {
                std::cerr << "cannot read fault rules from " << v << "\n";
                return 2;
            }
        } else if (arg == "--fault") {
            auto v = value();
            if (!v)
                return usage();
            auto json = nlohmann::json::parse(v, nullptr, false);
            if (json.is_discarded() || !addFaults(options, json)) {
                std::cerr << "cannot read fault rule " << v << "\n";
                return 2;
            }
        } else {
            return usage();
        }
    }

    tolvarenzo::sandbox::Sandbox sandbox(options);
    if (sandbox.start() < 0) {
        std::cerr << "cannot listen on " << options.host << ":" << options.port << "\n";
        return 1;
    }
    std::cout << "listening on " << sandbox.url() << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    sandbox.stop();
    return 0;
}
