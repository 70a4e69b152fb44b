/*
 * Holds a civil-registry office read from a reply: names in two languages, numbers and an address,
 * all as text. Members are private and set only by records::RecordAccess through fields() and the
 * private default constructor, so the host reads them through the getters and has no constructor
 * to build one.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo {

// A civil-registry office.
class Office {
  public:
    static std::optional<Office> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    const std::optional<std::string>& compOffice() const { return compOffice_; }
    const std::optional<std::string>& englishName() const { return englishName_; }
    const std::optional<std::string>& contractOfficeNumber() const { return contractOfficeNumber_; }
    const std::optional<std::string>& address() const { return address_; }
    const std::optional<std::string>& officeNumber() const { return officeNumber_; }
    const std::optional<std::string>& arabicName() const { return arabicName_; }

  private:
    friend struct records::RecordAccess;
    // Needed by RecordAccess::read, which starts from an empty record and fills the fields one key
    // at a time.
    Office() = default;

    static constexpr auto fields() {
        using R = Office;
        return std::tuple{records::field("compOffice", &R::compOffice_),
                          records::field("englishName", &R::englishName_),
                          records::field("contractOfficeNumber", &R::contractOfficeNumber_),
                          records::field("address", &R::address_),
                          records::field("officeNumber", &R::officeNumber_),
                          records::field("arabicName", &R::arabicName_)};
    }

    std::optional<std::string> compOffice_;
    std::optional<std::string> englishName_;
    std::optional<std::string> contractOfficeNumber_;
    std::optional<std::string> address_;
    // Text even though it holds a number: a JSON 12 under "officeNumber" fails the record, while
    // "12" reads.
    std::optional<std::string> officeNumber_;
    std::optional<std::string> arabicName_;
};

}  // namespace tolvarenzo
