/*
 * Names the nine standard HTTP methods as shared constants holding their upper-case names, and
 * lets other names be wrapped explicitly; equality and the std::hash below both use the stored
 * string, so methods work as unordered keys.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace tolvarenzo {

// An HTTP method by name. Equal and hashed by its raw value.
struct HTTPMethod {
    std::string rawValue;

    // The text is kept as given, so HTTPMethod("get") is not equal to HTTPMethod::get.
    explicit HTTPMethod(std::string raw) : rawValue(std::move(raw)) {}

    static const HTTPMethod connect;
    // "delete" is a C++ keyword.
    static const HTTPMethod delete_;
    static const HTTPMethod get;
    static const HTTPMethod head;
    static const HTTPMethod options;
    static const HTTPMethod patch;
    static const HTTPMethod post;
    static const HTTPMethod put;
    static const HTTPMethod trace;

    friend bool operator==(const HTTPMethod&, const HTTPMethod&) = default;
};

// Inline definitions give one object per constant across every translation unit.
inline const HTTPMethod HTTPMethod::connect{"CONNECT"};
inline const HTTPMethod HTTPMethod::delete_{"DELETE"};
inline const HTTPMethod HTTPMethod::get{"GET"};
inline const HTTPMethod HTTPMethod::head{"HEAD"};
inline const HTTPMethod HTTPMethod::options{"OPTIONS"};
inline const HTTPMethod HTTPMethod::patch{"PATCH"};
inline const HTTPMethod HTTPMethod::post{"POST"};
inline const HTTPMethod HTTPMethod::put{"PUT"};
inline const HTTPMethod HTTPMethod::trace{"TRACE"};

}  // namespace tolvarenzo

template <>
struct std::hash<tolvarenzo::HTTPMethod> {
    std::size_t operator()(const tolvarenzo::HTTPMethod& method) const noexcept {
        // Hashes the same string that == compares, so equal methods always hash alike.
        return std::hash<std::string>{}(method.rawValue);
    }
};
