#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvarenzo::platform::foundation {

// A parsed URL text. Only texts the parser accepts whole become a URL:
//  - the empty text fails;
//  - a text with a blank or any other ASCII control, a byte outside ASCII, one of
//    " < > \ ^ ` { | }, a "%" not followed by two hexadecimal digits, or a second "#" fails;
//  - a scheme (letter, then letters, digits, "+", "-" or ".", then ":") is optional, so
//    relative texts such as "abc" or "a/b?c" parse too.
// absoluteString() gives back the text exactly as it was parsed.
class URL {
  public:
    static std::optional<URL> fromString(std::string_view text);

    const std::string& absoluteString() const { return text_; }

    // Parts, without their delimiters; absent when the text has none.
    std::optional<std::string> scheme() const;
    std::optional<std::string> host() const;  // as written; brackets of an IPv6 address kept
    std::optional<int> port() const;
    std::string path() const;
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;

    friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

  private:
    explicit URL(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace tolvarenzo::platform::foundation
