/*
 * Sends one endpoint case on the shared URL session and routes the outcome. A failure goes to the
 * failure handler on the main queue with no error value; a 2xx reply, or an exchange with no HTTP
 * response and no error, hands its optional body to onBody. Before sending, send takes one session
 * snapshot and builds everything from it in order: URL, address check, POST body, headers, then
 * the masked log texts. The completion closure therefore captures plain values only. The closure
 * checks the HTTP status first, then the transport error, then logs and delivers. Log lines gather
 * in a PrintBlock that is flushed on every path.
 */
#include "facade/TolvarenzoAPIClient.h"

#include "facade/LogFormat.h"
#include "facade/ServiceAddress.h"
#include "tolvarenzo/platform/foundation/Console.h"
#include "tolvarenzo/platform/net/JSONSerialization.h"
#include "tolvarenzo/platform/net/URLSession.h"

namespace tolvarenzo::facade {

using platform::foundation::Data;
namespace foundation = platform::foundation;
namespace net = platform::net;

namespace {

// Always posts to the main queue, even when already on it, so the failure handler never runs
// inside send itself. An empty handler is skipped.
void failOnMain(const TolvarenzoAPIClient::FailureHandler& failure) {
    platform::dispatch::Queue::main().async([failure] {
        if (failure) {
            failure(std::nullopt);
        }
    });
}

// The secrets a log line must not show: the key and token the request went out with, and a
// token the reply hands out.
std::vector<std::string> secretsOf(const SessionSnapshot& session,
                                   const std::optional<Data>& body) {
    // The key and token come from the same snapshot the headers used, so the values masked are the
    // ones actually sent.
    std::vector<std::string> secrets{session.serverKey, session.journeySession.value_or("")};
    // Only a top-level string member "token" is added; a body that does not parse, is not an
    // object or has no such member adds nothing.
    if (body) {
        auto json = records::parseJson(
            std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
        if (json && json->is_object()) {
            auto token = json->find("token");
            if (token != json->end() && token->is_string()) {
                secrets.push_back(token->get<std::string>());
            }
        }
    }
    return secrets;
}

}  // namespace

void TolvarenzoAPIClient::send(const TolvarenzoAPI& endpoint,
                               std::function<void(std::optional<Data>)> onBody,
                               FailureHandler failure) {
    // Taken once, so the address, headers, logs and secrets all agree even if the session changes
    // while the request is in flight.
    const SessionSnapshot session = FacadeAccess::snapshot();
    auto url = endpoint.url(session);
    if (!url) {
        foundation::print("request failed: Can't find URL");
        failOnMain(failure);
        return;
    }
    // A true result from checkServiceAddress stops here, before any request is built.
    if (checkServiceAddress(session.serverURLString)) {
        failOnMain(failure);
        return;
    }

    // Times out after 60 seconds.
    net::URLRequest request(*url, net::CachePolicy::useProtocolCachePolicy, 60.0);
    request.setHttpMethod(endpoint.method());
    const auto parameters = endpoint.parameters();
    // GET cases never get a body. A POST case with no parameters sends an empty JSON object.
    if (endpoint.method() == "POST") {
        auto body = net::JSONSerialization::data(parameters.value_or(nlohmann::json::object()),
                                                 net::JSONWritingOptions::prettyPrinted);
        if (!body) {
            // A request without its body would still carry the key and token: send nothing.
            foundation::print(body.error().localizedDescription);
            failOnMain(failure);
            return;
        }
        request.setHttpBody(body.value());
    }
    const auto headers = endpoint.headers(session);
    for (const auto& [name, value] : headers) {
        request.setValue(value, name);
    }

    // Built before the task so the closure copies strings instead of the endpoint. The log address
    // masks secret query values and falls back to empty text.
    const std::string method = endpoint.method();
    const std::string logAddress = endpoint.addressText(session, true).value_or("");
    const std::string logParameters =
        describeMembers(parameters.value_or(nlohmann::json::object()));
    const std::string logHeaders = describeHeaders(headers);

    // The [=] capture copies the snapshot, failure handler and log texts into the closure; onBody
    // is moved in.
    auto task = net::URLSession::shared().dataTask(
        std::move(request),
        [=, onBody = std::move(onBody)](std::optional<Data> data,
                                        std::shared_ptr<const net::URLResponse> response,
                                        std::optional<foundation::Error> error) {
            foundation::PrintBlock log;
            const bool logging = session.needsLogging;
            // Rebuilt for each reply, so a token returned in the body is masked in the Data log
            // line as well.
            const auto secrets = secretsOf(session, data);
            const std::string dataText =
                data ? maskSecrets(foundation::lossyUtf8String(*data), secrets) : "";
            // A response that is not HTTP skips the status check and goes on to the error check.
            const auto* http = response ? response->asHTTP() : nullptr;
            if (http) {
                if (logging) {
                    log.print(hyphenLine);
                    log.print("statusCode ----->", http->statusCode());
                }
                const int status = http->statusCode();
                // Example: 204 passes, while 304 and 404 fail; any non-2xx status fails even when
                // no transport error is present.
                if (status < 200 || status > 299) {
                    if (logging) {
                        log.print("URL ----->", logAddress);
                        log.print("Parameters ----->", logParameters);
                        log.print("headerMethod ----->",
                                  "HTTPMethod(rawValue: \"" + method + "\")");
                        log.print("header ----->", logHeaders);
                        log.print("Data ----->", dataText);
                        log.print("Error ----->",
                                  error ? error->description()
                                        : foundation::Error{"", status, ""}.description());
                    }
                    log.flush();
                    failOnMain(failure);
                    return;
                }
            }
            // Reached only after a 2xx status or when there is no HTTP response.
            if (error) {
                if (logging) {
                    // Refused, timed out, TLS: the only place the cause shows.
                    log.print("URL ----->", logAddress);
                    log.print("Error ----->", error->description());
                }
                log.flush();
                failOnMain(failure);
                return;
            }
            // Success is logged only when a body exists; delivery below happens either way.
            if (data && logging) {
                log.print("URL ----->", logAddress);
                log.print("Parameters ----->", logParameters);
                log.print("header ----->", logHeaders);
                log.print("Data ----->", dataText);
                log.print(hyphenLine);
            }
            log.flush();
            // A 2xx reply without a body still gets its answer: the reply handler, no record.
            onBody(std::move(data));
        });
    // Nothing is sent until the task is resumed.
    task->resume();
}

}  // namespace tolvarenzo::facade
