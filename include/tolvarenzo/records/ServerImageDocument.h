#pragma once

#include <optional>
#include <string>
#include <utility>

#include "tolvarenzo/records/DocumentSideEnum.h"

namespace tolvarenzo {

namespace records {
struct KitAccess;  // how the kit itself makes and reads these values
}

// One uploaded document side as the service knows it. The host may hold, copy and drop
// these values; making one and reading its fields are for the kit only.
class ServerImageDocument {
  private:
    friend struct records::KitAccess;
    ServerImageDocument(std::optional<std::string> imageID,
                        std::optional<DocumentSideEnum> documentSide)
        : imageID_(std::move(imageID)), documentSide_(documentSide) {}

    std::optional<std::string> imageID_;
    std::optional<DocumentSideEnum> documentSide_;
};

}  // namespace tolvarenzo
