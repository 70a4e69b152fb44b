#pragma once

#include <optional>
#include <utility>

#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/records/DocumentSideEnum.h"

namespace tolvarenzo {

namespace records {
struct KitAccess;  // how the kit itself makes these values
}

// One captured side of a document. Only the kit makes these; the host receives them and may
// change its own copies. Copies share the image object, never copy its pixels.
class TolvarenzoDocument {
  public:
    std::optional<platform::ui::Image> image;
    std::optional<DocumentSideEnum> documentSide;

  private:
    friend struct records::KitAccess;
    TolvarenzoDocument(std::optional<platform::ui::Image> image,
                       std::optional<DocumentSideEnum> documentSide)
        : image(std::move(image)), documentSide(documentSide) {}
};

}  // namespace tolvarenzo
