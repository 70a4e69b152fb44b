/*
 * Checks, measures and writes UTF-8. sequenceLength checks one encoded character against the
 * well-formed byte ranges. isValid and lossy decoding both build on it, and append writes one code
 * point.
 */
#include "Utf8.h"

#include <string>

namespace tolvarenzo::platform::foundation::utf8 {

// `at` must be inside `text`. The function returns the full length of a well-formed sequence, or
// 0. On 0, maximalSubpart holds how many leading bytes formed a valid prefix, and it is always at
// least 1, so callers that skip that many bytes always move forward.
std::size_t sequenceLength(std::string_view text, std::size_t at, std::size_t& maximalSubpart) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    maximalSubpart = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0, C1 and F5–FF never start a sequence, and a lone continuation byte (80–BF) fails too.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // overlong
        if (lead == 0xED)
            high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;  // overlong
        if (lead == 0xF4)
            high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= text.size()) {
            return 0;
        }
        const unsigned char b = byte(at + k);
        // Only the second byte has a narrowed range. E0 80 fails at once with a subpart of 1,
        // while E2 82 followed by the end of the text fails with a subpart of 2.
        const bool ok = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) {
            return 0;
        }
        maximalSubpart = k + 1;
    }
    return length;
}

bool isValid(std::string_view text) {
    std::size_t subpart = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceLength(text, i, subpart);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

void append(std::string& out, char32_t cp) {
    // Surrogates and values above U+10FFFF are written as U+FFFD, so the output is always
    // well-formed.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
    }
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // For example, U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace tolvarenzo::platform::foundation::utf8
