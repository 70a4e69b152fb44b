#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "facade/TolvarenzoAPI.h"
#include "records/TolvarenzoAPIFailed.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/foundation/Data.h"
#include "tolvarenzo/platform/net/URLRequest.h"
#include "tolvarenzo/platform/net/URLResponse.h"
#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo::facade {

// An error type without values: a result of this failure type always holds its success.
enum class TolvarenzoAFError {};

// The full outcome of one exchange. The road never makes one: its reply handler always
// receives none.
template <class Success, class Failure>
struct TolvarenzoDataResponse {
    std::optional<platform::net::URLRequest> request;
    std::shared_ptr<const platform::net::HTTPURLResponse> response;
    std::optional<platform::foundation::Data> data;
    double serializationDuration = 0;
    std::variant<Success, Failure> result;

    std::optional<Success> value() const {
        if (auto* v = std::get_if<0>(&result))
            return *v;
        return std::nullopt;
    }
    std::optional<Failure> error() const {
        if (auto* e = std::get_if<1>(&result))
            return *e;
        return std::nullopt;
    }
};

// The JSON request road: sends one endpoint case, logs the exchange when the host's logging
// switch is on, reads the reply as the caller's record and calls back on the main queue.
struct TolvarenzoAPIClient {
    enum class TolvarenzoDataStatus { unknown, newData, cachedData, duplicateData, dataNotMatched };

    using DataResponse = TolvarenzoDataResponse<platform::foundation::Data, TolvarenzoAFError>;
    template <class R>
    using ReplyHandler =
        std::function<void(std::optional<R>, std::optional<DataResponse>, TolvarenzoDataStatus)>;
    using FailureHandler = std::function<void(std::optional<TolvarenzoAPIFailed>)>;

    // Exactly one handler is called, once, on the main queue: the reply handler for a 2xx
    // reply (with no record when the body is missing or does not read as R), the failure
    // handler when no address can be built, the address is refused, the body cannot be
    // written (nothing is sent then), the status is not 2xx or the exchange fails (a reply
    // body over the session's limit included).
    template <class R>
    static void request(const TolvarenzoAPI& endpoint, ReplyHandler<R> reply,
                        FailureHandler failure);

    // The road without the reading: `onBody` runs on the session's queue with the 2xx body.
    static void send(const TolvarenzoAPI& endpoint,
                     std::function<void(std::optional<platform::foundation::Data>)> onBody,
                     FailureHandler failure);

    // A reply read as R: a record by the reply-record rule, or for std::string one JSON string.
    template <class R>
    static std::optional<R> decodeReply(const platform::foundation::Data& body) {
        if constexpr (std::is_same_v<R, std::string>) {
            auto json = records::parseJson(
                std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
            if (!json || !json->is_string()) {
                return std::nullopt;
            }
            return json->get<std::string>();
        } else {
            return decodeRecord<R>(body);
        }
    }
};

template <class R>
void TolvarenzoAPIClient::request(const TolvarenzoAPI& endpoint, ReplyHandler<R> reply,
                                  FailureHandler failure) {
    send(
        endpoint,
        [reply = std::move(reply)](std::optional<platform::foundation::Data> body) {
            std::optional<R> value;
            if (body) {
                value = decodeReply<R>(*body);
            }
            platform::dispatch::Queue::main().async([reply, value = std::move(value)] {
                reply(value, std::nullopt, TolvarenzoDataStatus::cachedData);
            });
        },
        std::move(failure));
}

}  // namespace tolvarenzo::facade
