#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvarenzo {

// Enumerations with raw values are read back through these; each enumeration specialises
// the form that matches its raw type, and `rawValue(x)` is an overload per enumeration.
template <class E>
std::optional<E> fromRawValue(std::int64_t raw);

template <class E>
std::optional<E> fromRawValue(std::string_view raw);

}  // namespace tolvarenzo
