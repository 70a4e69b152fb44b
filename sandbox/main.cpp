// tolvarenzo-sandbox: the local stand-in for the verification service.
// Prints "listening on http://127.0.0.1:PORT/" and serves until SIGINT or SIGTERM.
#include <pthread.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "sandbox/Sandbox.h"

namespace {

// Printed for --help. The exit statuses it lists match main: 0 after sigwait, 1 when start fails,
// and 2 from usageError.
constexpr const char* kUsage =
    R"(usage: tolvarenzo-sandbox [--port N] [--key KEY]... [--faults FILE] [--fault JSON]...
       tolvarenzo-sandbox --help

Serves the verification service's endpoints under /api/v1/APIGateway/ over HTTP on
127.0.0.1 and prints "listening on http://127.0.0.1:PORT/" once it accepts connections.
Runs until SIGINT or SIGTERM. State lives in memory only.

  --port N       port to listen on, 0 to 65535; 0 (the default) picks a free one, and the
                 announced address is the one bound. A port in use is an error.
  --key KEY      a subscription key that opens journeys; repeat for several
                 (default: sandbox-key)
  --faults FILE  fault rules from a JSON file: {"faults": [RULE, ...]} or [RULE, ...]
  --fault JSON   one rule (or a list) given inline; repeatable
  --help         this text

A RULE changes the replies of one endpoint ("*" for all); its keys:
  "endpoint"  the endpoint's name, e.g. "GetNationalities", or "*"
  "status"    reply status, 100 to 599
  "body"      reply body: a text as it is, any other JSON value as JSON
  "delay"     seconds to wait before answering
  "drop"      true: announce a body, then close the connection
  "wrongTypes" true: the usual reply with every value of the wrong JSON type
  "noBody"    true: no body at all
  "times"     how many requests it applies to; -1 (default) for all
Unknown keys, unknown endpoints and values of the wrong type are refused.

Canned data:
  CreateNewJourney   a journey with a random token ("sbx." and 32 hex digits) and
                     journeyGuid when the key is one of --key, and sent in both the query
                     and the SubscriptionKey header; otherwise {"isSubscriped": false}
  GetNationalities   Jordan and Egypt (ID Card, 2 images; Passport, 1 image) and the
                     United Kingdom (Passport only)
  GetCSPDInfo        records for national numbers 9861000001 (Sara Khaled Mohammad
                     Alnimer, Amman) and 9861000002 (Omar Haddad); others: 404
  Screening          "Match" when the last name is "Listed", else "Clear"
  CloseJourney       {"status": "Closed"} for the journey's own journeyGuid
  UploadImage        any picture that decodes; replies a new "img-..." imageId
  ProcessDocumentVerification / ...Result
                     an ID card needs two images, a passport one; the result holds
                     document number ABC12345, SARA ALNIMER, and passed checks
  LivenessCheck      "Live" for known images
  ImageMatching      identical, confidence 0.93, for two known images
Every call but CreateNewJourney needs "Authorization: Bearer TOKEN" of an open journey.
The last 256 requests and uploaded images are kept; older ones are forgotten.

Exit status: 0 after a stop signal, 1 when the port cannot be bound, 2 for a usage error.
)";

// Every command-line mistake ends here. It writes the message and the short usage to stderr and
// returns 2, which main returns as it is.
int usageError(const std::string& message) {
    std::cerr << "tolvarenzo-sandbox: " << message << "\n"
              << "usage: tolvarenzo-sandbox [--port N] [--key KEY]... [--faults FILE] "
                 "[--fault JSON]... (--help for more)\n";
    return 2;
}

// A port as the command line gives it: decimal digits only, 0 to 65535.
std::optional<int> parsePort(const std::string& text) {
    // Allowing at most five digits keeps stoi from overflowing or throwing. "99999" passes this
    // test and is then refused by the range check, while signs, spaces and an empty value are
    // refused here.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int port = std::stoi(text);
    return port <= 65535 ? std::optional(port) : std::nullopt;
}

// Adds the rules of `json` (a list, or one rule); the message names what is wrong.
std::optional<std::string> addFaults(tolvarenzo::sandbox::SandboxOptions& options,
                                     const nlohmann::json& json) {
    using tolvarenzo::sandbox::FaultRule;
    std::string error;
    std::optional<std::vector<FaultRule>> list;
    // An object with a "faults" key is read as a list and any other object as a single rule, so a
    // misspelt "faults" key is reported as an unknown rule key.
    if (json.is_array() || json.contains("faults")) {
        list = FaultRule::listFromJson(json, &error);
    } else if (auto one = FaultRule::fromJson(json, &error)) {
        list = std::vector{*one};
    }
    // error holds the message left by whichever parser ran.
    if (!list) {
        return error;
    }
    // Rules are appended in command-line order, whether they come from --faults or from --fault.
    options.faults.insert(options.faults.end(), list->begin(), list->end());
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // Block the stop signals in every thread (the server's included) and wait for them below.
    sigset_t stopSignals;
    // The mask must be set before the Sandbox exists, because new threads inherit it. The server
    // thread then never takes SIGINT or SIGTERM, and sigwait below receives them instead of the
    // default action ending the process.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    tolvarenzo::sandbox::SandboxOptions options;
    bool keysGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help is printed wherever it appears and exits at once with status 0, even when later
        // arguments would be invalid.
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg != "--port" && arg != "--key" && arg != "--faults" && arg != "--fault") {
            return usageError("unknown option " + arg);
        }
        // Every option takes a value, so an option at the very end of argv is an error.
        if (i + 1 >= argc) {
            return usageError(arg + " needs a value");
        }
        const std::string value = argv[++i];
        if (arg == "--port") {
            auto port = parsePort(value);
            if (!port) {
                return usageError("--port takes a number from 0 to 65535, not \"" + value + "\"");
            }
            options.port = *port;
        } else if (arg == "--key") {
            // The first --key replaces the default key and later ones add to it, so "--key a --key
            // b" leaves exactly a and b.
            if (!keysGiven) {
                options.subscriptionKeys.clear();
            }
            keysGiven = true;
            options.subscriptionKeys.push_back(value);
        } else {
            nlohmann::json json;
            if (arg == "--faults") {
                std::ifstream file(value);
                if (!file) {
                    return usageError("cannot open fault file " + value);
                }
                // The parse runs without exceptions: bad JSON yields a discarded value, checked
                // below, rather than throwing.
                json = nlohmann::json::parse(file, nullptr, false);
            } else {
                json = nlohmann::json::parse(value, nullptr, false);
            }
            // Error messages name the file for --faults and the option itself for --fault.
            const std::string source = arg == "--faults" ? value : "--fault";
            if (json.is_discarded()) {
                return usageError(source + ": not JSON");
            }
            if (auto error = addFaults(options, json)) {
                return usageError(source + ": " + *error);
            }
        }
    }

    tolvarenzo::sandbox::Sandbox sandbox(options);
    // start returns -1 on any failure, including a port that another server already listens on.
    if (sandbox.start() < 0) {
        std::cerr << "tolvarenzo-sandbox: " << sandbox.startError() << "\n";
        return 1;
    }
    // endl flushes the stream, so a script reading stdout sees the address as soon as the port is
    // bound.
    std::cout << "listening on " << sandbox.url() << std::endl;
    int received = 0;
    // Blocks until either stop signal arrives; which one it was is not used.
    sigwait(&stopSignals, &received);
    sandbox.stop();
    return 0;
}
