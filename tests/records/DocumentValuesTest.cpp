// The enumerations and the captured/uploaded document values.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <unordered_set>

#include "records/KitAccess.h"
#include "tolvarenzo/records/DocumentSideEnum.h"
#include "tolvarenzo/records/DocumentTypeEnum.h"
#include "tolvarenzo/records/NationalityIdTypeName.h"
#include "tolvarenzo/records/ServerImageDocument.h"
#include "tolvarenzo/records/TolvarenzoDocument.h"

namespace tolvarenzo {
namespace {

// Types start at 1 (id, passport, drivingLicense) while sides start at 0 (front, back), so raw 0
// and 1 decode differently per enum. Values outside each range, such as -1 and 4, give nothing.
TEST(EnumerationsTest, FromRawValue) {
    const struct {
        std::int64_t raw;
        std::optional<DocumentTypeEnum> type;
        std::optional<DocumentSideEnum> side;
    } cases[] = {
        {-1, std::nullopt, std::nullopt},
        {0, std::nullopt, DocumentSideEnum::front},
        {1, DocumentTypeEnum::id, DocumentSideEnum::back},
        {2, DocumentTypeEnum::passport, std::nullopt},
        {3, DocumentTypeEnum::drivingLicense, std::nullopt},
        {4, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromRawValue<DocumentTypeEnum>(c.raw), c.type) << c.raw;
        EXPECT_EQ(fromRawValue<DocumentSideEnum>(c.raw), c.side) << c.raw;
        // The reverse mapping is checked only for rows that decode, so rawValue must return the
        // same integer the case was read from.
        if (c.type) {
            EXPECT_EQ(rawValue(*c.type), c.raw);
        }
        if (c.side) {
            EXPECT_EQ(rawValue(*c.side), c.raw);
        }
    }

    // Names are matched as exact strings: a change of case or a trailing space makes the name
    // unknown.
    const struct {
        const char* raw;
        std::optional<NationalityIdTypeName> name;
    } names[] = {
        {"ID Card", NationalityIdTypeName::idCard},
        {"Passport", NationalityIdTypeName::passport},
        {"passport", std::nullopt},
        {"ID CARD", std::nullopt},
        {"Passport ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : names) {
        EXPECT_EQ(fromRawValue<NationalityIdTypeName>(c.raw), c.name) << c.raw;
        if (c.name) {
            EXPECT_EQ(rawValue(*c.name), c.raw);
        }
    }
}

// Each enum hashes exactly as its raw value, so back hashes like the integer 1 and idCard like the
// string "ID Card".
TEST(EnumerationsTest, HashAsTheirRawValues) {
    EXPECT_EQ(std::hash<DocumentSideEnum>{}(DocumentSideEnum::back), std::hash<std::int64_t>{}(1));
    EXPECT_EQ(std::hash<DocumentTypeEnum>{}(DocumentTypeEnum::drivingLicense),
              std::hash<std::int64_t>{}(3));
    EXPECT_EQ(std::hash<NationalityIdTypeName>{}(NationalityIdTypeName::idCard),
              std::hash<std::string_view>{}("ID Card"));

    // Two equal elements collapse into one entry, which shows that hashing and equality agree for
    // the enum.
    const std::unordered_set<DocumentSideEnum> sides = {DocumentSideEnum::back,
                                                        DocumentSideEnum::back};
    EXPECT_EQ(sides.size(), 1u);
    EXPECT_NE(DocumentSideEnum::front, DocumentSideEnum::back);
}

// The height is fixed at 2, so images built here can be told apart by pixelWidth alone.
platform::ui::Image makeImage(int width) {
    return platform::ui::Image::withBitmap(platform::ui::Bitmap::make(width, 2));
}

// A copy starts with the same image, as identical() confirms. Replacing the copy's image and
// clearing its side leave the original's width of 4 and its front side unchanged.
TEST(TolvarenzoDocumentTest, CopiesShareTheImageUntilReplaced) {
    const auto original = records::KitAccess::makeDocument(makeImage(4), DocumentSideEnum::front);
    auto copy = original;
    ASSERT_TRUE(copy.image);
    EXPECT_TRUE(copy.image->identical(*original.image));
    EXPECT_EQ(copy.documentSide, DocumentSideEnum::front);

    copy.image = makeImage(6);
    copy.documentSide.reset();
    EXPECT_EQ(original.image->pixelWidth(), 4);
    EXPECT_FALSE(copy.image->identical(*original.image));
    EXPECT_EQ(original.documentSide, DocumentSideEnum::front);

    // Both parts may be absent when the kit makes a document.
    const auto empty = records::KitAccess::makeDocument(std::nullopt, std::nullopt);
    EXPECT_FALSE(empty.image);
}

// KitAccess hands out writable references to the private fields. Writing through them on one
// document leaves an earlier copy at "img-1" and back.
TEST(ServerImageDocumentTest, KitReadsAndWritesItsFields) {
    auto document = records::KitAccess::makeServerImageDocument("img-1", DocumentSideEnum::back);
    const auto copy = document;
    records::KitAccess::imageID(document) = "img-2";
    records::KitAccess::documentSide(document).reset();
    EXPECT_EQ(records::KitAccess::imageID(copy), "img-1");
    EXPECT_EQ(records::KitAccess::documentSide(copy), DocumentSideEnum::back);
    EXPECT_EQ(records::KitAccess::imageID(document), "img-2");
    EXPECT_FALSE(records::KitAccess::documentSide(document));
}

// The host can hold these values but cannot make them.
static_assert(!std::is_default_constructible_v<TolvarenzoDocument>);
// The two-part constructor is closed to the host as well, so these values come only from the kit's
// own factory.
static_assert(!std::is_constructible_v<TolvarenzoDocument, std::optional<platform::ui::Image>,
                                       std::optional<DocumentSideEnum>>);
static_assert(!std::is_default_constructible_v<ServerImageDocument>);
// Host code can still replace a held value by assignment, even though it cannot default-construct
// one.
static_assert(std::is_copy_assignable_v<ServerImageDocument>);

}  // namespace
}  // namespace tolvarenzo
