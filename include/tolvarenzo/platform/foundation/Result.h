#pragma once

#include <utility>
#include <variant>

#include "tolvarenzo/platform/foundation/Error.h"

namespace tolvarenzo::platform::foundation {

// Either a value or an error: how the platform reports an operation that can fail.
template <class T, class E = Error>
class Result {
  public:
    Result(T value) : content_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : content_(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return content_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    // Precondition: hasValue() for value(), !hasValue() for error().
    const T& value() const& { return std::get<0>(content_); }
    T& value() & { return std::get<0>(content_); }
    T&& value() && { return std::get<0>(std::move(content_)); }
    const E& error() const { return std::get<1>(content_); }

  private:
    std::variant<T, E> content_;
};

}  // namespace tolvarenzo::platform::foundation
