/*
 * Runs a local HTTP server that imitates an API gateway under /api/v1/APIGateway/<Name>, for
 * exercising a client against scripted answers and injected faults. The constructor registers GET
 * and POST routes that gather the raw body or multipart parts and pass them to State::handle,
 * which records the request, takes the first matching fault rule, optionally waits, asks route for
 * the simulated reply, and then lets the fault rewrite or break the response. Journeys keyed by
 * bearer token, uploaded images decoded with OpenCV, recorded requests and fault rules all live in
 * one State and are guarded by its single mutex. start binds and runs the server loop on its own
 * thread; stop wakes any delayed handler and joins that thread.
 */
#include "sandbox/Sandbox.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

#include <httplib.h>
#include <opencv2/imgcodecs.hpp>

#include "Multipart.h"
#include "SandboxData.h"

namespace tolvarenzo::sandbox {

using nlohmann::json;

namespace {

constexpr const char* kPrefix = "/api/v1/APIGateway/";

// Each byte is passed to tolower as unsigned char, which keeps negative char values out of
// tolower's domain; strings of different lengths are rejected before any comparison.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Each digit takes the generator's low four bits; since 2^64 divides evenly by 16, each of the 16
// digits is equally likely. randomHex(rng, 4) gives four characters such as "3f0a".
std::string randomHex(std::mt19937_64& rng, int digits) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < digits; ++i) {
        out += hex[rng() % 16];
    }
    return out;
}

struct Reply {
    int status = 200;
    json body;
};

// The message is repeated as the only entry of "errors": error(404, "Unknown endpoint") gives
// {"isSuccess": false, "message": "Unknown endpoint", "errors": ["Unknown endpoint"]}.
Reply error(int status, const std::string& message) {
    return {status,
            json{{"isSuccess", false}, {"message", message}, {"errors", json::array({message})}}};
}

// One per token issued by CreateNewJourney, stored in State::journeys.
struct Journey {
    std::string subscriptionKey;
    std::string journeyGuid;
    bool closed = false;
    // Document verification: image identifiers sent so far and the images the chosen
    // document type needs.
    std::vector<std::string> documentImages;
    // Set when a verification round starts: 2 for documentType 1, 1 for any other type.
    int documentImagesNeeded = 0;
    bool documentFinished = false;
};

}  // namespace

// Case-insensitive; with repeated headers the first one in stored order wins.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// Counts repeats under any casing, e.g. "Authorization" and "authorization" count as two.
int RecordedRequest::headerCount(const std::string& name) const {
    return static_cast<int>(std::count_if(headers.begin(), headers.end(), [&](const auto& h) {
        return equalsIgnoringCase(h.first, name);
    }));
}

// Built once on first use; the same list validates fault rule endpoints and lets route answer 404
// for anything else.
const std::vector<std::string>& sandboxEndpoints() {
    static const std::vector<std::string> endpoints{"CreateNewJourney",
                                                    "GetNationalities",
                                                    "GetCSPDInfo",
                                                    "Screening",
                                                    "CloseJourney",
                                                    "UploadImage",
                                                    "LivenessCheck",
                                                    "ImageMatching",
                                                    "ProcessDocumentVerification",
                                                    "ProcessDocumentVerificationResult"};
    return endpoints;
}

namespace {

// Writes the message only when the caller gave a place for it, and returns nullopt so callers can
// return its result directly.
std::optional<FaultRule> failRule(std::string* error, std::string message) {
    if (error) {
        *error = std::move(message);
    }
    return std::nullopt;
}

}  // namespace

// Keys may come in any order and absent keys leave the rule's defaults; the first bad or unknown
// key stops parsing with its message. An endpoint of "*" matches every endpoint.
std::optional<FaultRule> FaultRule::fromJson(const json& j, std::string* error) {
    if (!j.is_object()) {
        return failRule(error, "a fault rule must be a JSON object");
    }
    FaultRule rule;
    for (const auto& [key, value] : j.items()) {
        if (key == "endpoint") {
            if (!value.is_string()) {
                return failRule(error, "\"endpoint\" must be a text");
            }
            rule.endpoint = value.get<std::string>();
            const auto& known = sandboxEndpoints();
            if (rule.endpoint != "*" &&
                std::find(known.begin(), known.end(), rule.endpoint) == known.end()) {
                return failRule(error,
                                "\"endpoint\": no endpoint is called \"" + rule.endpoint + "\"");
            }
        } else if (key == "status") {
            // Checked as long long before narrowing, so a value such as 5000000000 is rejected
            // instead of wrapping in get<int>.
            if (!value.is_number_integer() || value.get<long long>() < 100 ||
                value.get<long long>() > 599) {
                return failRule(error, "\"status\" must be an integer from 100 to 599");
            }
            rule.status = value.get<int>();
        } else if (key == "body") {
            // A non-string body is stored as its JSON text, so {"a": 1} becomes the text {"a":1};
            // a string is sent unchanged.
            rule.body = value.is_string() ? value.get<std::string>() : value.dump();
        } else if (key == "delay") {
            // Written as !(x >= 0) so that a NaN fails the check as well as a negative number.
            if (!value.is_number() || !(value.get<double>() >= 0)) {
                return failRule(error, "\"delay\" must be a number of seconds, 0 or more");
            }
            rule.delaySeconds = value.get<double>();
        } else if (key == "drop" || key == "wrongTypes" || key == "noBody") {
            if (!value.is_boolean()) {
                return failRule(error, "\"" + key + "\" must be true or false");
            }
            (key == "drop"         ? rule.dropConnection
             : key == "wrongTypes" ? rule.wrongTypes
                                   : rule.noBody) = value.get<bool>();
        } else if (key == "times") {
            // -1 means every request; 0 makes takeFault skip the rule; a positive count is used up
            // one request at a time.
            if (!value.is_number_integer() || value.get<long long>() < -1 ||
                value.get<long long>() > std::numeric_limits<int>::max()) {
                return failRule(error, "\"times\" must be an integer, -1 for every request");
            }
            rule.times = value.get<int>();
        } else {
            return failRule(error, "unknown key \"" + key + "\"");
        }
    }
    return rule;
}

// Accepts a bare array or an object whose only key is "faults"; an empty array gives an empty
// list. Errors name rules from 1, e.g. "fault 2: unknown key \"x\"".
std::optional<std::vector<FaultRule>> FaultRule::listFromJson(const json& j, std::string* error) {
    auto fail = [&](std::string message) -> std::optional<std::vector<FaultRule>> {
        if (error) {
            *error = std::move(message);
        }
        return std::nullopt;
    };
    const json* list = &j;
    // Stray keys are rejected before the presence check, so {} reports the expected shape while
    // {"foo": []} reports the stray key.
    if (j.is_object()) {
        for (const auto& [key, value] : j.items()) {
            if (key != "faults") {
                return fail("unknown key \"" + key + "\" beside \"faults\"");
            }
        }
        if (!j.contains("faults")) {
            return fail("expected {\"faults\": [...]} or an array of rules");
        }
        list = &j.at("faults");
    }
    if (!list->is_array()) {
        return fail("\"faults\" must be an array of rules");
    }
    std::vector<FaultRule> rules;
    for (std::size_t i = 0; i < list->size(); ++i) {
        std::string why;
        auto rule = fromJson((*list)[i], &why);
        if (!rule) {
            return fail("fault " + std::to_string(i + 1) + ": " + why);
        }
        rules.push_back(*rule);
    }
    return rules;
}

// Shared by the server's handler threads and the owning Sandbox; mutex guards faults, requests,
// journeys, tokens, images, imageOrder and rng.
struct Sandbox::State {
    SandboxOptions options;
    httplib::Server server;
    std::thread thread;
    int port = -1;
    std::string startError;
    // Set under mutex in stop(), so waitOrStop's predicate, read under the same lock, cannot miss
    // the notification between its check and its wait.
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;
    std::condition_variable stopSignal;
    std::vector<FaultRule> faults;
    std::deque<RecordedRequest> requests;
    std::map<std::string, Journey> journeys;  // by bearer token
    // Every token in issue order; never trimmed.
    std::vector<std::string> tokens;
    std::map<std::string, StoredImage> images;
    // Upload order of the ids in images, oldest first; used for eviction and for
    // Sandbox::images().
    std::deque<std::string> imageOrder;
    std::mt19937_64 rng{std::random_device{}()};

    void handle(const httplib::Request& req, httplib::Response& res, const std::string& body,
                const std::optional<std::vector<MultipartPart>>& parts);
    Reply route(const std::string& method, const std::string& endpoint, const httplib::Request& req,
                const std::string& body, const std::optional<std::vector<MultipartPart>>& parts);
    std::optional<FaultRule> takeFault(const std::string& endpoint);
    std::optional<std::string> tokenOf(const httplib::Request& req);
    bool waitOrStop(double seconds);
};

// The first rule in list order that still has uses and names this endpoint or "*" wins. A positive
// count drops by one per use, so times 2 fires on two requests and is then skipped; -1 is never
// decremented. The caller gets a copy, so later edits to the list do not touch a request in
// flight.
std::optional<FaultRule> Sandbox::State::takeFault(const std::string& endpoint) {
    std::lock_guard lock(mutex);
    for (auto& rule : faults) {
        if (rule.times == 0 || (rule.endpoint != "*" && rule.endpoint != endpoint)) {
            continue;
        }
        if (rule.times > 0) {
            --rule.times;
        }
        return rule;
    }
    return std::nullopt;
}

// Touches journeys without locking: callers must hold mutex, as route does. The prefix "Bearer "
// is matched case-sensitively and the rest must be an issued token.
std::optional<std::string> Sandbox::State::tokenOf(const httplib::Request& req) {
    auto value = req.get_header_value("Authorization");
    const std::string bearer = "Bearer ";
    if (value.rfind(bearer, 0) != 0) {
        return std::nullopt;
    }
    auto token = value.substr(bearer.size());
    if (!journeys.count(token)) {
        return std::nullopt;
    }
    return token;
}

// True when the whole delay passed, false when stop() set stopping first; a 5-second delay with
// stop() after one second returns false at once.
bool Sandbox::State::waitOrStop(double seconds) {
    std::unique_lock lock(mutex);
    return !stopSignal.wait_for(lock, std::chrono::duration<double>(seconds),
                                [&] { return stopping.load(); });
}

void Sandbox::State::handle(const httplib::Request& req, httplib::Response& res,
                            const std::string& body,
                            const std::optional<std::vector<MultipartPart>>& parts) {
    // The regex's single capture, the name after the prefix; empty when there is none.
    std::string endpoint = req.matches.size() > 1 ? req.matches[1].str() : std::string();
    {
        // Recorded before faults or routing, so delayed, dropped and rejected requests all appear;
        // only the newest recordLimit entries are kept.
        RecordedRequest recorded{req.method, endpoint, req.target, {}, body};
        for (const auto& [key, value] : req.headers) {
            // httplib adds these itself; they were not on the wire.
            if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
                key == "LOCAL_PORT") {
                continue;
            }
            recorded.headers.emplace_back(key, value);
        }
        std::lock_guard lock(mutex);
        requests.push_back(std::move(recorded));
        while (requests.size() > options.recordLimit) {
            requests.pop_front();
        }
    }

    auto fault = takeFault(endpoint);
    // A delay cut short by stop() answers 503 without routing, so the request changes no journey
    // or image.
    if (fault && fault->delaySeconds > 0 && !waitOrStop(fault->delaySeconds)) {
        res.status = 503;
        return;
    }

    // Routing runs even when a fault applies, so journeys and images change as usual; the fault
    // only alters what goes back.
    Reply reply = route(req.method, endpoint, req, body, parts);
    // wrongTypes and status change the routed reply first; then drop wins over noBody, which wins
    // over a custom body.
    if (fault) {
        if (fault->wrongTypes) {
            reply.body = withWrongTypes(reply.body);
        }
        if (fault->status) {
            reply.status = *fault->status;
        }
        // Announces 1024 bytes of content, then the provider returns false on its first call, so
        // the client gets headers and no body.
        if (fault->dropConnection) {
            res.status = reply.status;
            // Announce a body, then give up before sending a byte of it.
            res.set_content_provider(
                1024, "application/json",
                [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        // Uses the fault's status or 200, not the routed one: a request routed to 401 with noBody
        // and no status gets an empty 200.
        if (fault->noBody) {
            res.status = fault->status.value_or(200);
            return;
        }
        // The custom text replaces the JSON but keeps the routed status or the fault's override.
        if (fault->body) {
            res.status = reply.status;
            res.set_content(*fault->body, "application/json; charset=utf-8");
            return;
        }
    }
    res.status = reply.status;
    res.set_content(reply.body.dump(), "application/json; charset=utf-8");
}

// Checks run in order: unknown endpoint 404, wrong method 405, a POST body that is not a JSON
// object 400 (UploadImage excepted), then the token and the endpoint's own rules.
Reply Sandbox::State::route(const std::string& method, const std::string& endpoint,
                            const httplib::Request& req, const std::string& body,
                            const std::optional<std::vector<MultipartPart>>& parts) {
    const auto& known = sandboxEndpoints();
    if (std::find(known.begin(), known.end(), endpoint) == known.end()) {
        return error(404, "Unknown endpoint");
    }
    // Only these two endpoints take GET; every other known endpoint requires POST.
    const bool isGet =
        endpoint == "GetNationalities" || endpoint == "ProcessDocumentVerificationResult";
    if (method != (isGet ? "GET" : "POST")) {
        return error(405, "Method not allowed");
    }

    json input;
    if (method == "POST" && endpoint != "UploadImage") {
        // Parsed with exceptions off; broken JSON becomes a discarded value, which fails is_object
        // and yields 400.
        input = json::parse(body, nullptr, false);
        if (!input.is_object()) {
            return error(400, "The body must be a JSON object");
        }
    }

    // Held for the rest of routing, which covers tokenOf, the journeys, the images and rng.
    std::lock_guard lock(mutex);
    if (endpoint == "CreateNewJourney") {
        auto key = req.get_param_value("subscriptionKey");
        auto header = req.get_header_value("SubscriptionKey");
        // The query key must be one of options.subscriptionKeys and the SubscriptionKey header
        // must equal it exactly; a failure still answers 200, with a false flag.
        bool valid = std::find(options.subscriptionKeys.begin(), options.subscriptionKeys.end(),
                               key) != options.subscriptionKeys.end() &&
                     header == key;
        if (!valid) {
            return {200, json{{"isSubscriped", false},
                              {"isSuccess", false},
                              {"errors", {"Invalid subscription key"}}}};
        }
        Journey journey;
        journey.subscriptionKey = key;
        // Shaped 8-4-4-4-12 hex digits; the token is "sbx." followed by 32 hex digits.
        journey.journeyGuid = randomHex(rng, 8) + "-" + randomHex(rng, 4) + "-" +
                              randomHex(rng, 4) + "-" + randomHex(rng, 4) + "-" +
                              randomHex(rng, 12);
        auto token = "sbx." + randomHex(rng, 32);
        journeys[token] = journey;
        tokens.push_back(token);
        return {200, json{{"isSubscriped", true},
                          {"token", token},
                          {"isSuccess", true},
                          {"errors", json::array()},
                          {"journeyGuid", journey.journeyGuid}}};
    }

    auto token = tokenOf(req);
    if (!token) {
        return error(401, "Unauthorized");
    }
    // tokenOf has already found this token, so operator[] returns the existing journey and inserts
    // nothing.
    Journey& journey = journeys[*token];
    // Endpoints that carry the subscription key must carry the journey's own.
    if (req.has_header("SubscriptionKey") &&
        req.get_header_value("SubscriptionKey") != journey.subscriptionKey) {
        return error(401, "Unauthorized");
    }

    if (endpoint == "GetNationalities") {
        return {200, nationalitiesReply()};
    }
    if (endpoint == "GetCSPDInfo") {
        if (!input.contains("nationalNumber") || !input["nationalNumber"].is_string()) {
            return error(400, "nationalNumber is required");
        }
        if (auto record = civilRegistryRecord(input["nationalNumber"].get<std::string>())) {
            return {200, *record};
        }
        return error(404, "No record for this national number");
    }
    if (endpoint == "Screening") {
        // All four names must be present as strings; only a lastName of "Listed" in any casing,
        // e.g. "LISTED", gives "Match".
        for (const char* key : {"firstName", "lastName", "secondName", "thirdName"}) {
            if (!input.contains(key) || !input[key].is_string()) {
                return error(400, std::string(key) + " is required");
            }
        }
        auto last = input["lastName"].get<std::string>();
        bool listed = equalsIgnoringCase(last, "Listed");
        return {200, json{{"requestId", randomHex(rng, 16)},
                          {"requestStatus", listed ? "Match" : "Clear"},
                          {"requestStatusDescription",
                           listed ? "The name matches a watch list" : "No match found"}}};
    }
    if (endpoint == "CloseJourney") {
        // The guid must be the journey's own; another journey's guid gives 404.
        if (!input.contains("journeyGuid") || !input["journeyGuid"].is_string() ||
            input["journeyGuid"].get<std::string>() != journey.journeyGuid) {
            return error(404, "Unknown journey");
        }
        journey.closed = true;
        return {200, json{{"status", "Closed"}}};
    }
    if (endpoint == "UploadImage") {
        if (!parts) {
            return error(400, "Expected a multipart/form-data body");
        }
        const MultipartPart* key = nullptr;
        const MultipartPart* image = nullptr;
        // With repeated parts the last one of each name is kept.
        for (const auto& part : *parts) {
            if (part.name == "SubscriptionKey")
                key = &part;
            if (part.name == "Image")
                image = &part;
        }
        if (!key || key->content != journey.subscriptionKey) {
            return error(401, "Unauthorized");
        }
        if (!image || !image->fileName) {
            return error(400, "Image is required");
        }
        std::vector<unsigned char> bytes(image->content.begin(), image->content.end());
        cv::Mat decoded;
        // Empty content skips decoding, and an OpenCV exception is treated as an undecodable
        // image.
        try {
            if (!bytes.empty()) {
                decoded = cv::imdecode(bytes, cv::IMREAD_COLOR);
            }
        } catch (const cv::Exception&) {
            decoded = cv::Mat();
        }
        if (decoded.empty()) {
            return error(400, "The image does not decode");
        }
        StoredImage stored{"img-" + randomHex(rng, 16),
                           *image->fileName,
                           image->contentType.value_or(""),
                           image->content,
                           decoded.cols,
                           decoded.rows};
        imageOrder.push_back(stored.imageId);
        auto id = stored.imageId;
        images[id] = std::move(stored);
        // Past recordLimit the oldest image leaves both containers; later requests naming it get
        // "Unknown image".
        while (imageOrder.size() > options.recordLimit) {
            images.erase(imageOrder.front());
            imageOrder.pop_front();
        }
        return {200, json{{"imageId", id}}};
    }
    if (endpoint == "ProcessDocumentVerification") {
        if (!input.contains("documentType") || !input["documentType"].is_number_integer() ||
            !input.contains("imageId") || !input["imageId"].is_string()) {
            return error(400, "documentType and imageId are required");
        }
        auto imageId = input["imageId"].get<std::string>();
        if (!images.count(imageId)) {
            return error(400, "Unknown image");
        }
        // A new round starts when none is open or the last finished. For documentType 1 the first
        // call answers "Please Send the Second Image" and the second "Finish"; a third call opens
        // a fresh round. documentType is read only when a round starts.
        if (journey.documentFinished || journey.documentImages.empty()) {
            journey.documentImages.clear();
            journey.documentFinished = false;
            journey.documentImagesNeeded = input["documentType"].get<int>() == 1 ? 2 : 1;
        }
        journey.documentImages.push_back(imageId);
        if (static_cast<int>(journey.documentImages.size()) < journey.documentImagesNeeded) {
            return {200, json{{"message", "Please Send the Second Image"}}};
        }
        journey.documentFinished = true;
        return {200, json{{"message", "Finish"}}};
    }
    if (endpoint == "ProcessDocumentVerificationResult") {
        // 409 until a round has finished; the extracted fields are fixed, with the first image as
        // front and a second, when present, as back.
        if (!journey.documentFinished) {
            return {409, json{{"isSuccess", false},
                              {"errors",
                               json::array({{{"code", 409},
                                             {"description", "Verification not finished"}}})}}};
        }
        json response{
            {"extractedFields", json::array({{{"name", "documentNumber"}, {"value", "ABC12345"}},
                                             {{"name", "surname"}, {"value", "ALNIMER"}},
                                             {{"name", "givenNames"}, {"value", "SARA"}}})},
            {"validationResult",
             {{"result", "Passed"},
              {"validationChecks",
               json::array({{{"name", "imageQuality"}, {"result", "Passed"}},
                            {{"name", "documentExpiry"}, {"result", "Passed"}}})}}},
            {"frontImageId", journey.documentImages.front()},
        };
        if (journey.documentImages.size() > 1) {
            response["backImageId"] = journey.documentImages[1];
        }
        return {200, json{{"response", response}, {"isSuccess", true}, {"errors", json::array()}}};
    }
    // True only for a non-empty array whose every entry is the id of a stored image.
    auto allKnown = [&](const json& ids) {
        if (!ids.is_array() || ids.empty())
            return false;
        return std::all_of(ids.begin(), ids.end(), [&](const json& id) {
            return id.is_string() && images.count(id.get<std::string>());
        });
    };
    if (endpoint == "LivenessCheck") {
        if (!input.contains("Images") || !allKnown(input["Images"])) {
            return error(400, "Unknown image");
        }
        // The reply body is the bare JSON string "Live", not an object.
        return {200, json("Live")};
    }
    // ImageMatching
    if (!input.contains("ImagesId") || !allKnown(input["ImagesId"]) ||
        input["ImagesId"].size() < 2) {
        return error(400, "Two known images are required");
    }
    return {200, json{{"isIdentical", true}, {"confidence", 0.93}}};
}

// The fault list is copied out of options, so addFault and clearFaults leave options unchanged.
// The handlers keep a raw State pointer, which holds because the destructor stops the server
// before state_ is freed.
Sandbox::Sandbox(SandboxOptions options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    state_->faults = state_->options.faults;
    auto* state = state_.get();
    const std::string pattern = std::string(kPrefix) + "([A-Za-z]+)";
    state->server.Get(pattern, [state](const httplib::Request& req, httplib::Response& res) {
        state->handle(req, res, req.body, std::nullopt);
    });
    state->server.Post(pattern, [state](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& read) {
        std::string body;
        // A plain body is read in full; for multipart each part header opens a new part and data
        // goes to the latest one, and data before any header fails the read.
        if (!req.is_multipart_form_data()) {
            read([&](const char* data, std::size_t length) {
                body.append(data, length);
                return true;
            });
            state->handle(req, res, body, std::nullopt);
            return;
        }
        std::vector<MultipartPart> parts;
        bool ok = read(
            [&](const httplib::MultipartFormData& header) {
                MultipartPart part;
                part.name = header.name;
                if (!header.filename.empty())
                    part.fileName = header.filename;
                if (!header.content_type.empty())
                    part.contentType = header.content_type;
                parts.push_back(std::move(part));
                return true;
            },
            [&](const char* data, std::size_t length) {
                if (parts.empty())
                    return false;
                parts.back().content.append(data, length);
                return true;
            });
        // A failed read passes no parts, which UploadImage answers with 400; for multipart the
        // recorded body stays empty.
        state->handle(req, res, body, ok ? std::optional(std::move(parts)) : std::nullopt);
    });
    // Bodies up to 64 MiB.
    state->server.set_payload_max_length(64 * 1024 * 1024);
    // The library's default also sets SO_REUSEPORT, with which a second sandbox on a busy
    // port binds as well and the kernel splits the connections between the two.
    state->server.set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (!state->options.keepAlive) {
        // One request per connection when keepAlive is off.
        state->server.set_keep_alive_max_count(1);
    }
}

Sandbox::~Sandbox() {
    stop();
}

// While the loop thread lives, a repeated call returns the bound port and changes nothing. Port 0
// asks the system for any free port; a failure returns -1 with the reason in startError().
int Sandbox::start() {
    if (state_->thread.joinable()) {
        return state_->port;
    }
    const int wanted = state_->options.port;
    const std::string where = state_->options.host + ":" + std::to_string(wanted);
    if (wanted < 0 || wanted > 65535) {
        state_->startError = "port " + std::to_string(wanted) + " is not in 0 to 65535";
        return -1;
    }
    // Cleared so a failure that leaves errno untouched is not blamed on an older error.
    errno = 0;
    int port = wanted == 0
                   ? state_->server.bind_to_any_port(state_->options.host)
                   : (state_->server.bind_to_port(state_->options.host, wanted) ? wanted : -1);
    if (port <= 0) {
        const int cause = errno;
        state_->startError =
            cause == EADDRINUSE ? "cannot listen on " + where + ": the port is already in use"
            : cause != 0        ? "cannot listen on " + where + ": " + std::strerror(cause)
                                : "cannot listen on " + where;
        return -1;
    }
    state_->startError.clear();
    state_->port = port;
    // The socket listens already; connections made before the loop starts wait in its backlog.
    state_->thread = std::thread([state = state_.get()] { state->server.listen_after_bind(); });
    // stop() only reaches a server whose loop has begun; wait for it so that a start()
    // followed at once by stop() cannot leave the loop running.
    while (!state_->server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port;
}

// Does nothing if the loop was never started or has already been joined.
void Sandbox::stop() {
    if (!state_->thread.joinable()) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    // Wakes handlers sleeping in a fault delay so they answer 503 and the join below does not wait
    // out their delays.
    state_->stopSignal.notify_all();
    state_->server.stop();
    state_->thread.join();
}

// -1 until a start succeeds.
int Sandbox::port() const {
    return state_->port;
}

std::string Sandbox::url() const {
    return "http://" + state_->options.host + ":" + std::to_string(state_->port) + "/";
}

void Sandbox::addFault(FaultRule rule) {
    std::lock_guard lock(state_->mutex);
    state_->faults.push_back(std::move(rule));
}

void Sandbox::clearFaults() {
    std::lock_guard lock(state_->mutex);
    state_->faults.clear();
}

std::string Sandbox::startError() const {
    return state_->startError;
}

// A copy taken under the lock, oldest first.
std::vector<RecordedRequest> Sandbox::requests() const {
    std::lock_guard lock(state_->mutex);
    return {state_->requests.begin(), state_->requests.end()};
}

// Searches newest first, so the latest request to that endpoint is returned.
std::optional<RecordedRequest> Sandbox::lastRequest(const std::string& endpoint) const {
    std::lock_guard lock(state_->mutex);
    for (auto it = state_->requests.rbegin(); it != state_->requests.rend(); ++it) {
        if (it->endpoint == endpoint) {
            return *it;
        }
    }
    return std::nullopt;
}

void Sandbox::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
}

// Upload order, oldest first; at() finds each id because images and imageOrder change together
// under the lock.
std::vector<StoredImage> Sandbox::images() const {
    std::lock_guard lock(state_->mutex);
    std::vector<StoredImage> out;
    for (const auto& id : state_->imageOrder) {
        out.push_back(state_->images.at(id));
    }
    return out;
}

std::vector<std::string> Sandbox::issuedTokens() const {
    std::lock_guard lock(state_->mutex);
    return state_->tokens;
}

}  // namespace tolvarenzo::sandbox
