#pragma once

#include <optional>
#include <string>

namespace tolvarenzo::sandbox {

// One part of a multipart/form-data body as the server parsed it.
struct MultipartPart {
    std::string name;
    std::optional<std::string> fileName;
    std::optional<std::string> contentType;
    std::string content;
};

}  // namespace tolvarenzo::sandbox
