#pragma once

#include <cstddef>
#include <functional>

namespace tolvarenzo {

// Names one corner of a Quadrilateral, in the order the corners are always walked.
enum class CornerPosition { topLeft, topRight, bottomRight, bottomLeft };

}  // namespace tolvarenzo

template <>
struct std::hash<tolvarenzo::CornerPosition> {
    std::size_t operator()(tolvarenzo::CornerPosition position) const noexcept {
        return std::hash<int>{}(static_cast<int>(position));
    }
};
