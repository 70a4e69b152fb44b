#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tolvarenzo::sandbox {

// The reference data the sandbox serves: nationalities and a few civil-registry records.
nlohmann::json nationalitiesReply();
std::optional<nlohmann::json> civilRegistryRecord(const std::string& nationalNumber);

// The same reply with every value of a JSON type the kit does not expect, for the
// "wrongTypes" fault.
nlohmann::json withWrongTypes(const nlohmann::json& reply);

}  // namespace tolvarenzo::sandbox
