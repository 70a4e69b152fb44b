#pragma once

#include <string>
#include <string_view>

#include "tolvarenzo/platform/foundation/Bundle.h"

namespace tolvarenzo::liveness {

// A text of the liveness screen from the host's main bundle; a key without an entry shows
// as itself.
inline std::string localized(std::string_view key) {
    return platform::foundation::Bundle::main().localizedString(key, "");
}

}  // namespace tolvarenzo::liveness
