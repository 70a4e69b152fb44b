/*
 * Converts raw bytes to UTF-8 text, replacing each ill-formed sequence with U+FFFD.
 */
#include "tolvarenzo/platform/foundation/Data.h"

#include "Utf8.h"

namespace tolvarenzo::platform::foundation {

std::string lossyUtf8String(const Data& data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    std::string out;
    out.reserve(text.size());
    std::size_t subpart = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8::sequenceLength(text, i, subpart);
        // One replacement stands for the longest invalid prefix that utf8::sequenceLength reports.
        // Truncated E2 82 therefore becomes one U+FFFD, not two.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += subpart;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace tolvarenzo::platform::foundation
