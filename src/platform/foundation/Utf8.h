#pragma once

#include <cstddef>
#include <string_view>

namespace tolvarenzo::platform::foundation::utf8 {

// Length of the well-formed UTF-8 sequence starting at text[at], or 0 when it is ill-formed.
// When 0, `maximalSubpart` is set to the number of bytes (at least 1) that make up the
// longest prefix of a valid sequence there: the bytes one replacement character stands for.
std::size_t sequenceLength(std::string_view text, std::size_t at, std::size_t& maximalSubpart);

bool isValid(std::string_view text);

// Appends the UTF-8 form of `codePoint` (replacement character for surrogates and values
// beyond U+10FFFF).
void append(std::string& out, char32_t codePoint);

}  // namespace tolvarenzo::platform::foundation::utf8
