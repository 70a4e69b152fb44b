#pragma once

#include <string>
#include <string_view>

#include "tolvarenzo/platform/foundation/Bundle.h"

namespace tolvarenzo::capture {

// A text of the document screens from the host's main bundle; a key without an entry shows
// as itself.
inline std::string localized(std::string_view key) {
    return platform::foundation::Bundle::main().localizedString(key, "");
}

}  // namespace tolvarenzo::capture
