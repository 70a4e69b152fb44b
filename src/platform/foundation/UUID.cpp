/*
 * Makes random version 4 UUIDs and formats them as text. The bytes come from a generator installed
 * with setGenerator if there is one, and otherwise from getrandom, with a seeded engine as a last
 * resort. A single mutex covers both the installed generator and the fallback engine.
 */
#include "tolvarenzo/platform/foundation/UUID.h"

#include <sys/random.h>

#include <cerrno>
#include <mutex>
#include <random>

namespace tolvarenzo::platform::foundation {
namespace {

std::mutex& generatorMutex() {
    static std::mutex mutex;
    return mutex;
}

UUID::Generator& installedGenerator() {
    static UUID::Generator generator;
    return generator;
}

UUID::Bytes systemRandomBytes() {
    UUID::Bytes bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // Short reads continue the fill where they stopped, and calls cut off by a signal (EINTR)
        // are retried. Any other error ends the loop.
        const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    if (filled == bytes.size()) {
        return bytes;
    }
    // No kernel source (very old kernels, seccomp): a seeded generator still gives unique ids.
    static std::mt19937_64 engine{std::random_device{}()};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const auto value = engine();
        for (std::size_t k = 0; k < 8; ++k) {
            bytes[i + k] = static_cast<std::uint8_t>(value >> (8 * k));
        }
    }
    return bytes;
}

}  // namespace

UUID::UUID() {
    {
        std::lock_guard lock(generatorMutex());
        // The lock also keeps setGenerator from swapping the generator in the middle of a call.
        bytes_ = installedGenerator() ? installedGenerator()() : systemRandomBytes();
    }
    // The version and variant bits are forced after generation, so even an installed generator
    // yields well-formed version 4 ids.
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

void UUID::setGenerator(Generator generator) {
    std::lock_guard lock(generatorMutex());
    installedGenerator() = std::move(generator);
}

std::string UUID::uuidString() const {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 group a 16-byte value into 8-4-4-4-12 uppercase hex
        // digits, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        out += hex[bytes_[i] >> 4];
        out += hex[bytes_[i] & 0x0F];
    }
    return out;
}

}  // namespace tolvarenzo::platform::foundation
