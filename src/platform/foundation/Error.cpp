/*
 * Formats an error's domain, code and message as one line of text.
 */
#include "tolvarenzo/platform/foundation/Error.h"

namespace tolvarenzo::platform::foundation {

std::string Error::description() const {
    // An empty message prints as (null), as in Error Domain=X Code=4 "(null)".
    const std::string text = localizedDescription.empty() ? "(null)" : localizedDescription;
    return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + text + "\"";
}

}  // namespace tolvarenzo::platform::foundation
