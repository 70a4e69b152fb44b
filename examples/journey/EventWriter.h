/*
 * Writes each reported event as one compact JSON object per line on a shared output stream, with
 * "event" first and the arguments after it, and names error cases for those lines. A mutex around
 * formatting and printing keeps lines written from different threads whole, and a flush after each
 * line lets a reader follow the stream as it grows.
 */
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "tolvarenzo/facade/TolvarenzoError.h"

namespace journey {

// An error case as the events show it: by its name.
inline const char* errorName(tolvarenzo::TolvarenzoError error) {
    // The names are picked by the error's raw value, so their order must follow the order of the
    // error cases.
    static const char* names[] = {"failedToCreateSession",
                                  "nonValidServerURL",
                                  "emptyServerURL",
                                  "severURLIsNil",
                                  "createJourneyError",
                                  "journeyIsNotGenerated",
                                  "complyError",
                                  "failedToUploadImage",
                                  "idDocumentVerificationError",
                                  "cameraAccessDenied",
                                  "serverError",
                                  "imageLoadingError",
                                  "emptyScreeningNameError",
                                  "cameraUnavailable"};
    return names[tolvarenzo::rawValue(error)];
}

// Writes each delegate event as one JSON line.
class EventWriter {
  public:
    explicit EventWriter(std::FILE* out) : out_(out) {}

    void write(const std::string& event,
               const nlohmann::ordered_json& arguments = nlohmann::ordered_json::object()) {
        // "event" first, the arguments after it in their order.
        nlohmann::ordered_json line;
        line["event"] = event;
        // An argument whose key is "event" replaces the event name already set.
        for (const auto& [key, value] : arguments.items()) {
            line[key] = value;
        }
        // Only the dump and the print are locked; each call builds its own line first.
        std::lock_guard lock(mutex_);
        // Indent -1 gives a single line, so one event is one line; the replace handler substitutes
        // bytes that are not valid UTF-8 instead of throwing.
        auto text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::fprintf(out_, "%s\n", text.c_str());
        std::fflush(out_);
    }

  private:
    std::mutex mutex_;
    std::FILE* out_;
};

}  // namespace journey
