/*
 * Holds one nationality read from a service reply: its ID, ISO code, name and accepted document
 * kinds. fields() gives the keys through which records::RecordAccess reads and writes the members
 * under the ReplyRecord rule.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/NationalityIDType.h"
#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo {

// A nationality the service accepts, with the document kinds it accepts for it.
class Nationality {
  public:
    // Builds a record directly; any field may be left empty, and an empty field writes no key.
    Nationality(std::optional<std::int64_t> nationalityID, std::optional<std::string> isoCode,
                std::optional<std::string> name,
                std::optional<std::vector<NationalityIDType>> nationalityIDTypes)
        : nationalityID(std::move(nationalityID)),
          isoCode(std::move(isoCode)),
          name(std::move(name)),
          nationalityIDTypes(std::move(nationalityIDTypes)) {}

    static std::optional<Nationality> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    std::optional<std::int64_t> nationalityID;
    std::optional<std::string> isoCode;
    std::optional<std::string> name;
    // A single element that is not a valid NationalityIDType object makes the whole Nationality
    // unreadable, not just this list.
    std::optional<std::vector<NationalityIDType>> nationalityIDTypes;

  private:
    friend struct records::RecordAccess;
    Nationality() = default;

    static constexpr auto fields() {
        using R = Nationality;
        return std::tuple{records::field("nationalityId", &R::nationalityID),
                          records::field("isoCode", &R::isoCode), records::field("name", &R::name),
                          records::field("nationalityIdTypes", &R::nationalityIDTypes)};
    }
};

}  // namespace tolvarenzo
