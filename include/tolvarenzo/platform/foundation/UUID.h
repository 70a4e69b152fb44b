#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace tolvarenzo::platform::foundation {

// A universally unique identifier.
class UUID {
  public:
    using Bytes = std::array<std::uint8_t, 16>;

    // A new random (version 4) identifier, from the installed generator.
    UUID();
    // The identifier with these bytes, as they are.
    explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    const Bytes& bytes() const { return bytes_; }
    // 36 characters: upper-case hex digits in groups of 8-4-4-4-12 joined by hyphens.
    std::string uuidString() const;

    friend bool operator==(const UUID&, const UUID&) = default;

    // Source of the bytes of new identifiers; the version and variant bits are set on
    // whatever it returns. Empty restores the system's random source. Thread-safe; for
    // tests that need known identifiers.
    using Generator = std::function<Bytes()>;
    static void setGenerator(Generator generator);

  private:
    Bytes bytes_{};
};

}  // namespace tolvarenzo::platform::foundation
