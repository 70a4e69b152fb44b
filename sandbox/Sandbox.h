#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvarenzo::sandbox {

// One scripted misbehaviour of an endpoint. The endpoint is the last path element
// ("GetNationalities", "UploadImage", ...) or "*" for every endpoint.
struct FaultRule {
    std::string endpoint = "*";
    std::optional<int> status;        // reply status (default: the endpoint's own)
    std::optional<std::string> body;  // raw reply body in place of the endpoint's own
    double delaySeconds = 0;          // wait before answering
    bool dropConnection = false;      // send the head, then close the connection mid-body
    bool wrongTypes = false;  // the endpoint's reply with every value of the wrong JSON type
    bool noBody = false;      // no body at all (status 200 unless given)
    int times = -1;           // requests it applies to; -1 for every one

    // A rule from its JSON form. Keys: "endpoint", "status" (100 to 599), "body" (a text
    // sent as it is, or any other JSON value sent as JSON), "delay" (seconds, 0 or more),
    // "drop", "wrongTypes", "noBody" (true or false), "times" (-1 or more). An unknown key,
    // an endpoint the sandbox does not serve or a value of the wrong type gives no rule and,
    // in `error`, a message that names the key.
    static std::optional<FaultRule> fromJson(const nlohmann::json& json,
                                             std::string* error = nullptr);
    // {"faults": [...]} or a bare array of rules; every rule must read.
    static std::optional<std::vector<FaultRule>> listFromJson(const nlohmann::json& json,
                                                              std::string* error = nullptr);
};

// The endpoints the sandbox serves, as their last path element.
const std::vector<std::string>& sandboxEndpoints();

struct SandboxOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: an ephemeral port
    std::vector<std::string> subscriptionKeys{"sandbox-key"};
    std::vector<FaultRule> faults;
    // Keep connections open between requests. Off by default, so that stop() never waits
    // for a client's idle connection.
    bool keepAlive = false;
    // How many recorded requests and stored images are kept; beyond it the oldest go, so a
    // sandbox that runs for days holds a bounded amount of memory. An image that has gone is
    // unknown to the verification endpoints.
    std::size_t recordLimit = 256;
};

// A request as it arrived, for tests to inspect the bytes on the wire.
struct RecordedRequest {
    std::string method;
    std::string endpoint;  // last path element
    std::string target;    // path and query exactly as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // First header of that name (case-insensitive), if any.
    std::optional<std::string> header(const std::string& name) const;
    // Number of headers of that name (case-insensitive).
    int headerCount(const std::string& name) const;
};

struct StoredImage {
    std::string imageId;
    std::string fileName;
    std::string contentType;
    std::string bytes;
    int width = 0;
    int height = 0;
};

// The stand-in verification service: real HTTP on loopback, every endpoint under
// "api/v1/APIGateway/", state in memory.
class Sandbox {
  public:
    explicit Sandbox(SandboxOptions options = {});
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Binds and starts serving on a thread of its own. Returns the port actually bound
    // (options.port, or a free one for 0), or -1 with the reason in startError(). A port
    // another server listens on is refused, never shared.
    int start();
    std::string startError() const;
    void stop();
    int port() const;
    // Base address for the kit, ending in "/".
    std::string url() const;

    void addFault(FaultRule rule);
    void clearFaults();

    std::vector<RecordedRequest> requests() const;
    std::optional<RecordedRequest> lastRequest(const std::string& endpoint) const;
    void clearRequests();
    std::vector<StoredImage> images() const;
    // Tokens issued so far, for tests that need to call with a valid token by hand.
    std::vector<std::string> issuedTokens() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace tolvarenzo::sandbox
