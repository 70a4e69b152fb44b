#include "tolvarenzo/platform/foundation/URL.h"

#include <cctype>

namespace tolvarenzo::platform::foundation {
namespace {

bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Characters that never stand unescaped in a URL text.
bool isForbidden(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Space, every control character and every byte outside ASCII count as forbidden.
    if (byte <= 0x20 || byte >= 0x7F) {
        return true;
    }
    switch (c) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return true;
        default:
            return false;
    }
}

// Length of the scheme at the start of `text` (without ":"), or 0 when there is none.
std::size_t schemeLength(std::string_view text) {
    // The scheme must start with a letter and be followed by ':'. "mailto:x" gives 6, while "1a:x"
    // and text with no colon give 0.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return 0;
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') {
            return i;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return 0;
        }
    }
    return 0;
}

struct Pieces {
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

Pieces split(std::string_view text) {
    Pieces p;
    // The fragment is cut first, so a '?' after '#' stays in the fragment.
    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        p.fragment = text.substr(hash + 1);
        text = text.substr(0, hash);
    }
    if (auto question = text.find('?'); question != std::string_view::npos) {
        p.query = text.substr(question + 1);
        text = text.substr(0, question);
    }
    if (auto n = schemeLength(text); n > 0) {
        p.scheme = text.substr(0, n);
        text = text.substr(n + 1);
    }
    if (text.starts_with("//")) {
        text = text.substr(2);
        const auto slash = text.find('/');
        p.authority = text.substr(0, slash);
        text = slash == std::string_view::npos ? std::string_view{} : text.substr(slash);
    }
    p.path = text;
    return p;
}

// Host and port text of an authority: userinfo dropped, brackets of IPv6 kept.
std::pair<std::string_view, std::optional<std::string_view>> hostAndPort(
    std::string_view authority) {
    // The last '@' ends the userinfo, so an '@' inside the userinfo is dropped with it.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    std::size_t searchFrom = 0;
    if (authority.starts_with('[')) {
        // The port colon is looked for only after ']', so "[::1]:8080" gives the host "[::1]" and
        // the port "8080".
        searchFrom = authority.find(']');
        if (searchFrom == std::string_view::npos) {
            return {authority, std::nullopt};
        }
    }
    const auto colon = authority.find(':', searchFrom);
    if (colon == std::string_view::npos) {
        return {authority, std::nullopt};
    }
    return {authority.substr(0, colon), authority.substr(colon + 1)};
}

std::optional<std::string> owned(std::optional<std::string_view> piece) {
    if (!piece) {
        return std::nullopt;
    }
    return std::string(*piece);
}

}  // namespace

std::optional<URL> URL::fromString(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    bool seenHash = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isForbidden(c)) {
            return std::nullopt;
        }
        // Every '%' must be followed by two hex digits, so "a%2" and "%zz" are rejected.
        if (c == '%' &&
            (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))) {
            return std::nullopt;
        }
        if (c == '#') {
            // A second '#' is refused, so the fragment never holds a '#'.
            if (seenHash) {
                return std::nullopt;
            }
            seenHash = true;
        }
    }
    return URL(std::string(text));
}

std::optional<std::string> URL::scheme() const {
    return owned(split(text_).scheme);
}

std::optional<std::string> URL::host() const {
    const auto authority = split(text_).authority;
    if (!authority) {
        return std::nullopt;
    }
    return std::string(hostAndPort(*authority).first);
}

std::optional<int> URL::port() const {
    const auto authority = split(text_).authority;
    if (!authority) {
        return std::nullopt;
    }
    const auto port = hostAndPort(*authority).second;
    if (!port || port->empty() || port->size() > 5) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : *port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value <= 65535 ? std::optional<int>(value) : std::nullopt;
}

std::string URL::path() const {
    return std::string(split(text_).path);
}

std::optional<std::string> URL::query() const {
    return owned(split(text_).query);
}

std::optional<std::string> URL::fragment() const {
    return owned(split(text_).fragment);
}

}  // namespace tolvarenzo::platform::foundation
