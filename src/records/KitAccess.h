/*
 * Lets the kit build TolvarenzoDocument and ServerImageDocument values and read or write
 * ServerImageDocument's private imageID_ and documentSide_. Each static member either forwards
 * straight to a constructor or returns a reference to the field. A write through a non-const
 * overload therefore changes the passed document in place.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/records/DocumentSideEnum.h"
#include "tolvarenzo/records/ServerImageDocument.h"
#include "tolvarenzo/records/TolvarenzoDocument.h"

namespace tolvarenzo::records {

// The kit's constructors of the document values and its access to the fields of
// ServerImageDocument, which the host cannot reach.
struct KitAccess {
    static TolvarenzoDocument makeDocument(std::optional<platform::ui::Image> image,
                                           std::optional<DocumentSideEnum> documentSide) {
        return TolvarenzoDocument(std::move(image), documentSide);
    }

    static ServerImageDocument makeServerImageDocument(
        std::optional<std::string> imageID, std::optional<DocumentSideEnum> documentSide) {
        return ServerImageDocument(std::move(imageID), documentSide);
    }

    // The returned reference lives only as long as the document passed in and must not outlive it.
    static std::optional<std::string>& imageID(ServerImageDocument& document) {
        return document.imageID_;
    }
    static const std::optional<std::string>& imageID(const ServerImageDocument& document) {
        return document.imageID_;
    }
    static std::optional<DocumentSideEnum>& documentSide(ServerImageDocument& document) {
        return document.documentSide_;
    }
    static const std::optional<DocumentSideEnum>& documentSide(
        const ServerImageDocument& document) {
        return document.documentSide_;
    }
};

}  // namespace tolvarenzo::records
