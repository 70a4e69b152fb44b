/*
 * Formats JSON bodies and headers for the log as bracketed "key": value lists, and hides secrets.
 * Header values whose names match a secret name are replaced by secretMask, and given secret
 * strings are masked wherever they occur in free text.
 */
#include "facade/LogFormat.h"

#include <algorithm>
#include <cctype>

namespace tolvarenzo::facade {

namespace {

// Host texts may hold invalid UTF-8; the log shows U+FFFD for it rather than failing.
std::string dumped(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string quoted(const std::string& text) {
    return dumped(nlohmann::json(text));
}

// Arrays and objects recurse: {"a":[1,{"b":2}]} gives ["a": [1, ["b": 2]]].
std::string describeValue(const nlohmann::json& value) {
    if (value.is_array()) {
        std::string out = "[";
        bool first = true;
        for (const auto& element : value) {
            out += (first ? "" : ", ") + describeValue(element);
            first = false;
        }
        return out + "]";
    }
    if (value.is_object()) {
        return describeMembers(value);
    }
    return dumped(value);
}

}  // namespace

// Names are compared without case, so "Authorization" and "AUTHORIZATION" both count.
bool isSecretHeader(const std::string& name) {
    auto lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "authorization" || lower == "subscriptionkey";
}

std::string describeMembers(const nlohmann::json& object) {
    // A value that is not an object, or an object with no members, is shown as "[:]".
    if (!object.is_object() || object.empty()) {
        return "[:]";
    }
    std::string out = "[";
    bool first = true;
    // Keys come out in the json object's own order, which is sorted for the default nlohmann::json
    // type.
    for (const auto& [key, value] : object.items()) {
        out += (first ? "" : ", ") + quoted(key) + ": " + describeValue(value);
        first = false;
    }
    return out + "]";
}

std::string describeHeaders(const std::vector<std::pair<std::string, std::string>>& headers) {
    if (headers.empty()) {
        return "[:]";
    }
    std::string out = "[";
    bool first = true;
    for (const auto& [name, value] : headers) {
        out += (first ? "" : ", ") + quoted(name) + ": " +
               quoted(isSecretHeader(name) ? secretMask : value);
        first = false;
    }
    return out + "]";
}

std::string maskSecrets(std::string text, const std::vector<std::string>& secrets) {
    for (const auto& secret : secrets) {
        // Secrets shorter than four characters are skipped and never masked.
        if (secret.size() < 4) {
            continue;
        }
        std::size_t pos = 0;
        while ((pos = text.find(secret, pos)) != std::string::npos) {
            text.replace(pos, secret.size(), secretMask);
            // Searching resumes after the inserted mask, so a mask that contains the secret cannot
            // loop.
            pos += std::char_traits<char>::length(secretMask);
        }
    }
    return text;
}

}  // namespace tolvarenzo::facade
