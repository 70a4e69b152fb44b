#pragma once

#include <initializer_list>

#include "tolvarenzo/platform/graphics/Geometry.h"

namespace tolvarenzo {

// A value that can be moved through affine transforms.
template <class Self>
class Transformable {
  public:
    virtual ~Transformable() = default;

    virtual Self transformed(const platform::graphics::AffineTransform& by) const = 0;

    // Applies the transforms one after another, in list order.
    Self transformed(std::initializer_list<platform::graphics::AffineTransform> by) const {
        Self result = static_cast<const Self&>(*this);
        for (const auto& t : by) {
            result = result.transformed(t);
        }
        return result;
    }

  protected:
    Transformable() = default;
    Transformable(const Transformable&) = default;
    Transformable& operator=(const Transformable&) = default;
};

}  // namespace tolvarenzo
