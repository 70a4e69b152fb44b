/*
 * Holds one accepted identity-document kind: its ID, its name as a NationalityIdTypeName and an
 * image count, read and written through fields() under the ReplyRecord rule.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/NationalityIdTypeName.h"
#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo {

// A kind of identity document accepted for a nationality.
class NationalityIDType {
  public:
    NationalityIDType(std::optional<std::int64_t> typeID, std::optional<NationalityIdTypeName> name,
                      std::optional<std::int64_t> numberOfImages)
        : typeID(std::move(typeID)),
          name(std::move(name)),
          numberOfImages(std::move(numberOfImages)) {}

    static std::optional<NationalityIDType> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    std::optional<std::int64_t> typeID;
    // Matched exactly against "ID Card" or "Passport"; any other text, such as "passport", leaves
    // no NationalityIDType at all.
    std::optional<NationalityIdTypeName> name;
    // Must be a whole JSON number: 2.0 reads as 2, while 2.5 fails the record.
    std::optional<std::int64_t> numberOfImages;

  private:
    friend struct records::RecordAccess;
    NationalityIDType() = default;

    static constexpr auto fields() {
        using R = NationalityIDType;
        return std::tuple{records::field("typeId", &R::typeID), records::field("name", &R::name),
                          records::field("numberOfImages", &R::numberOfImages)};
    }
};

}  // namespace tolvarenzo
