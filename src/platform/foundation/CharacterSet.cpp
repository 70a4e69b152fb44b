/*
 * Percent-encodes text against a set of allowed ASCII characters. urlQueryAllowed builds the set,
 * and addingPercentEncoding turns each byte outside it into %XX.
 */
#include "tolvarenzo/platform/foundation/CharacterSet.h"

#include "Utf8.h"

namespace tolvarenzo::platform::foundation {

CharacterSet CharacterSet::urlQueryAllowed() {
    CharacterSet set;
    for (char c = 'a'; c <= 'z'; ++c) set.members_.set(static_cast<unsigned char>(c));
    for (char c = 'A'; c <= 'Z'; ++c) set.members_.set(static_cast<unsigned char>(c));
    for (char c = '0'; c <= '9'; ++c) set.members_.set(static_cast<unsigned char>(c));
    for (char c : std::string_view("!$&'()*+,-./:;=?@_~")) {
        set.members_.set(static_cast<unsigned char>(c));
    }
    return set;
}

std::optional<std::string> addingPercentEncoding(std::string_view text,
                                                 const CharacterSet& withAllowedCharacters) {
    // Text that is not valid UTF-8 is refused as a whole, so no partial encoding is returned.
    if (!utf8::isValid(text)) {
        return std::nullopt;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Encoding works on bytes, not code points. A space becomes "%20", and "é" (bytes C3 A9)
    // becomes "%C3%A9", with uppercase hex digits.
    for (char c : text) {
        if (withAllowedCharacters.contains(c)) {
            out += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
    return out;
}

}  // namespace tolvarenzo::platform::foundation
