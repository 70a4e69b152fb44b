#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvarenzo::platform::foundation {

// Bytes, as the kit's bodies, images and uploads carry them.
using Data = std::vector<std::uint8_t>;

inline Data dataFromString(std::string_view text) { return Data(text.begin(), text.end()); }

// UTF-8 text of `data`, ill-formed sequences replaced by U+FFFD (lossy decoding).
std::string lossyUtf8String(const Data& data);

}  // namespace tolvarenzo::platform::foundation
