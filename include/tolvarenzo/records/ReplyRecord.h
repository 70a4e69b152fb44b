#pragma once

// The one rule by which every reply record is read from the service's JSON and written
// back. A record only lists its fields: a private `static constexpr auto fields()` returning
// a tuple of `records::field("key", &Record::member)` entries, every member a std::optional,
// and `friend struct records::RecordAccess;`.
//
// Reading: the top-level value must be an object; a missing key or a null leaves the field
// empty; a value of another JSON type than the field's, anywhere down nested records and
// array elements, gives no record at all; unknown keys are ignored.
// Writing: only fields that hold a value, under the same keys; an empty field writes no key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tolvarenzo/platform/foundation/Data.h"
#include "tolvarenzo/records/RawValue.h"

namespace tolvarenzo {
namespace records {

// One field of a reply record: its JSON key and the member that holds it.
template <class R, class T>
struct Field {
    const char* key;
    std::optional<T> R::*member;
};

template <class R, class T>
constexpr Field<R, T> field(const char* key, std::optional<T> R::*member) {
    return {key, member};
}

// The JSON text parsed, or nothing when it is not well-formed JSON.
std::optional<nlohmann::json> parseJson(std::string_view text);

// Scalars of the rule: a string is a JSON string; a Boolean is true or false only; a signed
// 64-bit integer is a whole JSON number within that range (4.5 fails, 5.0 reads as 5); a
// single-precision float is any JSON number that a float can hold.
std::optional<std::string> readString(const nlohmann::json& json);
std::optional<bool> readBool(const nlohmann::json& json);
std::optional<std::int64_t> readInt64(const nlohmann::json& json);
std::optional<float> readFloat(const nlohmann::json& json);
// Written with the float's shortest decimal form, so 0.93f goes out as 0.93.
nlohmann::json writeFloat(float value);

// The records befriend this, so that their fields and default constructor stay private.
struct RecordAccess {
    template <class R>
    static constexpr bool isRecord = requires {
        R::fields();
    };

    template <class R>
    static std::optional<R> read(const nlohmann::json& json);

    template <class R>
    static nlohmann::json write(const R& record);
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
std::optional<T> readValue(const nlohmann::json& json) {
    if constexpr (std::is_same_v<T, std::string>) {
        return readString(json);
    } else if constexpr (std::is_same_v<T, bool>) {
        return readBool(json);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return readInt64(json);
    } else if constexpr (std::is_same_v<T, float>) {
        return readFloat(json);
    } else if constexpr (IsVector<T>::value) {
        if (!json.is_array()) {
            return std::nullopt;
        }
        T values;
        values.reserve(json.size());
        for (const auto& element : json) {
            auto value = readValue<typename T::value_type>(element);
            if (!value) {
                return std::nullopt;
            }
            values.push_back(std::move(*value));
        }
        return values;
    } else if constexpr (std::is_enum_v<T>) {
        // Enumerations with text raw values travel as their raw text.
        if (!json.is_string()) {
            return std::nullopt;
        }
        return fromRawValue<T>(std::string_view(json.get_ref<const std::string&>()));
    } else {
        static_assert(RecordAccess::isRecord<T>, "not a type a reply record field can hold");
        return RecordAccess::read<T>(json);
    }
}

template <class T>
nlohmann::json writeValue(const T& value) {
    if constexpr (std::is_same_v<T, float>) {
        return writeFloat(value);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                         std::is_same_v<T, std::int64_t>) {
        return nlohmann::json(value);
    } else if constexpr (IsVector<T>::value) {
        auto array = nlohmann::json::array();
        for (const auto& element : value) {
            array.push_back(writeValue(element));
        }
        return array;
    } else if constexpr (std::is_enum_v<T>) {
        return nlohmann::json(std::string(rawValue(value)));
    } else {
        static_assert(RecordAccess::isRecord<T>, "not a type a reply record field can hold");
        return RecordAccess::write(value);
    }
}

template <class R, class T>
bool readField(const nlohmann::json& object, R& record, const Field<R, T>& field) {
    const auto it = object.find(field.key);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    auto value = readValue<T>(*it);
    if (!value) {
        return false;
    }
    record.*(field.member) = std::move(*value);
    return true;
}

template <class R, class T>
void writeField(nlohmann::json& object, const R& record, const Field<R, T>& field) {
    if (const auto& value = record.*(field.member)) {
        object[field.key] = writeValue(*value);
    }
}

template <class R>
std::optional<R> RecordAccess::read(const nlohmann::json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    R record;
    const bool ok =
        std::apply([&](const auto&... fields) { return (readField(json, record, fields) && ...); },
                   R::fields());
    if (!ok) {
        return std::nullopt;
    }
    return record;
}

template <class R>
nlohmann::json RecordAccess::write(const R& record) {
    auto object = nlohmann::json::object();
    std::apply([&](const auto&... fields) { (writeField(object, record, fields), ...); },
               R::fields());
    return object;
}

}  // namespace records

// Reads a reply record from the bytes of a reply body: nothing when the text is not JSON or
// the value does not follow the record rule.
template <class R>
std::optional<R> decodeRecord(std::string_view text) {
    auto json = records::parseJson(text);
    if (!json) {
        return std::nullopt;
    }
    return R::fromJson(*json);
}

template <class R>
std::optional<R> decodeRecord(const platform::foundation::Data& data) {
    return decodeRecord<R>(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace tolvarenzo
