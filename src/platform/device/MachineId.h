#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvarenzo::platform::ui {

using Id128 = std::array<std::uint8_t, 16>;

// The 128-bit id in a machine-id file: 32 hex digits, optionally followed by a newline.
// Anything else, and the all-zero id, is no id.
std::optional<Id128> parseMachineId(std::string_view text);

// The application-specific id of `machineId`: HMAC-SHA256 keyed with the machine id over
// `appId`, its first 16 bytes marked as a version-4 UUID, as upper-case UUID text. The
// machine id cannot be recovered from it.
std::string appSpecificUuid(const Id128& machineId, const Id128& appId);

// The text of a fixed-size uname field: every byte that is not zero, in order. Bytes outside
// ASCII are left out too, so that the text is always valid UTF-8.
std::string fieldText(const char* field, std::size_t size);

}  // namespace tolvarenzo::platform::ui
