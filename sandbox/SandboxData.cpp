/*
 * Builds the canned JSON replies the sandbox serves: the nationality list, a civil-registry lookup
 * by national number, and a transform that swaps every value's JSON type for the wrongTypes fault.
 * None of the functions keeps state, and each call constructs a fresh json value, so a caller may
 * change what it gets. withWrongTypes works on whatever shape it is given, not only on the replies
 * built here.
 */
#include "SandboxData.h"

namespace tolvarenzo::sandbox {

using nlohmann::json;

json nationalitiesReply() {
    // Type ids are fixed per kind: the ID card is always built with 1 and the passport with 2
    // below, so a typeId means the same document kind in every nationality.
    auto idCard = [](int id) {
        return json{{"typeId", id}, {"name", "ID Card"}, {"numberOfImages", 2}};
    };
    auto passport = [](int id) {
        return json{{"typeId", id}, {"name", "Passport"}, {"numberOfImages", 1}};
    };
    // Jordan and Egypt offer both kinds, while the United Kingdom offers only the passport, so a
    // client that picks it sees one document type needing one image.
    return json{
        {"nationalities", json::array({
                              {{"nationalityId", 1},
                               {"isoCode", "JOR"},
                               {"name", "Jordan"},
                               {"nationalityIdTypes", json::array({idCard(1), passport(2)})}},
                              {{"nationalityId", 2},
                               {"isoCode", "EGY"},
                               {"name", "Egypt"},
                               {"nationalityIdTypes", json::array({idCard(1), passport(2)})}},
                              {{"nationalityId", 3},
                               {"isoCode", "GBR"},
                               {"name", "United Kingdom"},
                               {"nationalityIdTypes", json::array({passport(2)})}},
                          })},
        {"isSuccess", true},
        {"errors", json::array()},
    };
}

// Only two national numbers match, and the comparison is exact, so leading zeros, spaces or any
// other formatting give no record.
std::optional<json> civilRegistryRecord(const std::string& nationalNumber) {
    if (nationalNumber == "9861000001") {
        json office{{"officeNumber", "11"},
                    {"arabicName", "عمان"},
                    {"englishName", "Amman"},
                    {"address", "Amman"}};
        return json{
            {"arabicName1", "سارة"},
            {"arabicName2", "خالد"},
            {"arabicName3", "محمد"},
            {"arabicName4", "النمر"},
            {"englishName1", "Sara"},
            {"englishName2", "Khaled"},
            {"englishName3", "Mohammad"},
            {"englishName4", "Alnimer"},
            {"birthDate", "1986-04-12"},
            {"birthCountry", "Jordan"},
            {"cardNumber", "ABC12345"},
            {"cardExpiryDate", "2031-04-11"},
            {"nationalNumber", nationalNumber},
            {"nationality", "Jordanian"},
            {"motherName", "Huda"},
            {"sex", "F"},
            {"isWanted", false},
            {"birthGovern",
             {{"cityNumber", "1"},
              {"arabicCityName", "عمان"},
              {"englishCityName", "Amman"},
              {"governNumber", "1"},
              {"kadaNumber", "2"},
              {"liwaNumber", "3"}}},
            {"fileOffice", office},
            {"socialStatus", {{"arabicName", "عزباء"}, {"englishName", "Single"}}},
            {"message", "Record found"},
            {"isSuccess", true},
            {"errors", json::array()},
        };
    }
    // A sparse record: the Arabic names, birth date, card, office and social-status fields are
    // absent, so a reader of this reply must cope with missing keys.
    if (nationalNumber == "9861000002") {
        return json{
            {"englishName1", "Omar"},
            {"englishName4", "Haddad"},
            {"nationalNumber", nationalNumber},
            {"sex", "M"},
            {"isWanted", false},
            {"isSuccess", true},
            {"errors", json::array()},
        };
    }
    // Any other number yields no record, and the caller decides what reply that becomes.
    return std::nullopt;
}

// Recurses through objects and keeps their keys, so {"isSuccess": true, "errors": []} becomes
// {"isSuccess": "true", "errors": {}}. Arrays are replaced by empty objects and are not descended
// into.
json withWrongTypes(const json& reply) {
    switch (reply.type()) {
        case json::value_t::string:
            return 1;
        case json::value_t::boolean:
            return "true";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return "1";
        case json::value_t::array:
            return json::object();
        case json::value_t::object: {
            json out = json::object();
            for (const auto& [key, value] : reply.items()) {
                out[key] = withWrongTypes(value);
            }
            return out;
        }
        // Null and any other type come back unchanged.
        default:
            return reply;
    }
}

}  // namespace tolvarenzo::sandbox
