#pragma once

#include <string>
#include <string_view>

#include "tolvarenzo/platform/foundation/Bundle.h"

namespace tolvarenzo {

// A text of the scanner screens from the kit's own bundle, `englishDefault` when the bundle
// has none.
inline std::string scannerText(std::string_view key, std::string_view englishDefault) {
    return platform::foundation::Bundle::framework().localizedString(key, englishDefault);
}

}  // namespace tolvarenzo
