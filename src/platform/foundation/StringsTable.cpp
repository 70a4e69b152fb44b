/*
 * Parses a key-value strings table into ordered pairs. The raw bytes are first turned into UTF-8:
 * a UTF-8 byte-order mark is stripped, and UTF-16 input marked little- or big-endian is decoded.
 * Parser then reads `key = value;` entries, skipping whitespace and both comment styles. Any
 * syntax error makes the whole table nullopt rather than returning a partial list. Duplicate keys
 * are all kept, in file order, for the caller to resolve.
 */
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Utf8.h"
#include "tolvarenzo/platform/foundation/Bundle.h"

namespace tolvarenzo::platform::foundation {
namespace {

// UTF-16 tables (with a byte-order mark) are common; everything is parsed as UTF-8.
std::string toUtf8(std::string_view raw) {
    if (raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF") {
        return std::string(raw.substr(3));
    }
    const bool little = raw.size() >= 2 && raw.substr(0, 2) == "\xFF\xFE";
    const bool big = raw.size() >= 2 && raw.substr(0, 2) == "\xFE\xFF";
    // Text without a byte-order mark is assumed to be UTF-8 already.
    if (!little && !big) {
        return std::string(raw);
    }
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(raw[i]);
        const auto b = static_cast<unsigned char>(raw[i + 1]);
        return little ? static_cast<char32_t>(a | (b << 8)) : static_cast<char32_t>((a << 8) | b);
    };
    std::string out;
    // Decoding starts after the two-byte mark, and a last odd byte is dropped. For example, FF FE
    // 41 00 gives "A".
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
        char32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < raw.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For example, the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // An unpaired surrogate reaches append, which writes U+FFFD in its place.
        utf8::append(out, cp);
    }
    return out;
}

// Reads text_ from left to right with one cursor, pos_. Each helper advances pos_ past whatever it
// accepts.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<std::vector<std::pair<std::string, std::string>>> parse() {
        std::vector<std::pair<std::string, std::string>> pairs;
        while (true) {
            // Skipping comes first, so a file that is only whitespace or comments gives an empty
            // table.
            if (!skipSpaceAndComments()) {
                return std::nullopt;
            }
            if (atEnd()) {
                return pairs;
            }
            auto key = token();
            if (!key || !skipSpaceAndComments() || atEnd()) {
                return std::nullopt;
            }
            std::string value;
            if (text_[pos_] == ';') {  // "key"; stands for "key" = "key";
                value = *key;
            } else {
                if (text_[pos_] != '=') {
                    return std::nullopt;
                }
                ++pos_;
                if (!skipSpaceAndComments()) {
                    return std::nullopt;
                }
                auto parsed = token();
                // A value must be followed by ';'; a missing semicolon, even at the very end of
                // the file, rejects the whole table.
                if (!parsed || !skipSpaceAndComments() || atEnd() || text_[pos_] != ';') {
                    return std::nullopt;
                }
                value = std::move(*parsed);
            }
            ++pos_;  // ';'
            pairs.emplace_back(std::move(*key), std::move(value));
        }
    }

  private:
    bool atEnd() const { return pos_ >= text_.size(); }

    // False on an unterminated comment.
    bool skipSpaceAndComments() {
        // A comment that is never closed fails the whole parse.
        while (!atEnd()) {
            const char c = text_[pos_];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (text_.substr(pos_, 2) == "/*") {
                const auto end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) {
                    return false;
                }
                pos_ = end + 2;
            } else if (text_.substr(pos_, 2) == "//") {
                // A line comment runs up to and including its newline, or to the end of the text.
                const auto end = text_.find('\n', pos_);
                pos_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else {
                return true;
            }
        }
        return true;
    }

    std::optional<std::string> token() {
        if (atEnd()) {
            return std::nullopt;
        }
        if (text_[pos_] == '"') {
            return quoted();
        }
        // Unquoted words of letters, digits and _ . - : / are allowed by the format.
        const std::size_t start = pos_;
        while (!atEnd()) {
            const char c = text_[pos_];
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-' &&
                c != ':' && c != '/') {
                break;
            }
            ++pos_;
        }
        // An empty word means the next character cannot start a token, such as a stray '=' where a
        // key should be.
        if (pos_ == start) {
            return std::nullopt;
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    std::optional<std::string> quoted() {
        ++pos_;  // opening quote
        std::string out;
        while (!atEnd()) {
            const char c = text_[pos_++];
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd()) {
                return std::nullopt;
            }
            const char e = text_[pos_++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'U':
                case 'u': {
                    auto cp = hex4();
                    if (!cp) {
                        return std::nullopt;
                    }
                    // A high surrogate is joined only with a second escape written as uppercase \U
                    // that directly follows it.
                    if (*cp >= 0xD800 && *cp <= 0xDBFF && text_.substr(pos_, 2) == "\\U") {
                        pos_ += 2;
                        auto low = hex4();
                        if (!low) {
                            return std::nullopt;
                        }
                        if (*low >= 0xDC00 && *low <= 0xDFFF) {
                            *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                        }
                    }
                    utf8::append(out, *cp);
                    break;
                }
                default:  // \" \\ \' and any other escaped character stand for themselves
                    out += e;
                    break;
            }
        }
        // Reaching the end before a closing quote rejects the token.
        return std::nullopt;  // unterminated
    }

    std::optional<char32_t> hex4() {
        // Four characters must remain; a too-short tail fails without moving pos_.
        if (pos_ + 4 > text_.size()) {
            return std::nullopt;
        }
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                return std::nullopt;
            }
            // Upper- and lowercase hex digits both count, so "00E9" and "00e9" give the same
            // value.
            const int digit = std::isdigit(static_cast<unsigned char>(c))
                                  ? c - '0'
                                  : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
            value = value * 16 + static_cast<char32_t>(digit);
        }
        return value;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<std::pair<std::string, std::string>>> parseStringsTable(
    std::string_view text) {
    const std::string utf8Text = toUtf8(text);
    return Parser(utf8Text).parse();
}

}  // namespace tolvarenzo::platform::foundation
