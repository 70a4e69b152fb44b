#pragma once

#include <cstdint>
#include <string>

namespace tolvarenzo::platform::foundation {

// A platform error: a domain, a code within it and a text for people.
struct Error {
    std::string domain;
    std::int64_t code = 0;
    // Empty when the error has no text of its own.
    std::string localizedDescription;

    // Log form: Error Domain=<domain> Code=<code> "<text>", with "(null)" for an empty text.
    std::string description() const;

    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace tolvarenzo::platform::foundation
