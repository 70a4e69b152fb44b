#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvarenzo::facade {

// What the console shows in place of a secret (the subscription key, a bearer token).
inline constexpr const char* secretMask = "*****";

inline constexpr const char* hyphenLine = "--------------------------------------";

// Header names whose values are secrets.
bool isSecretHeader(const std::string& name);

// The dictionary form of the log: ["key": "text", "n": 1], [:] when empty.
std::string describeMembers(const nlohmann::json& object);
std::string describeHeaders(const std::vector<std::pair<std::string, std::string>>& headers);

// `text` with every occurrence of each secret replaced by the mask. Secrets shorter than
// four characters are left alone: masking them would garble the rest of the line.
std::string maskSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace tolvarenzo::facade
