/*
 * Parses machine-id text into 16 bytes, derives a per-application UUID string from them with
 * OpenSSL's HMAC, and copies fixed-size uname fields into strings. Device reads the file and
 * passes its bytes through parseMachineId, then appSpecificUuid.
 */
#include "platform/device/MachineId.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace tolvarenzo::platform::ui {

namespace {

std::optional<int> hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Id128> parseMachineId(std::string_view text) {
    // Only one trailing newline is dropped, so text ending in "\r\n" or "\n\n" stays 33 characters
    // and fails the size check.
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    if (text.size() != 32) {
        return std::nullopt;
    }
    Id128 id{};
    bool allZero = true;
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Byte i comes from characters 2i and 2i+1, high nibble first: "4f" gives 4 << 4 | 15 =
        // 0x4F.
        const auto high = hexDigit(text[2 * i]);
        const auto low = hexDigit(text[2 * i + 1]);
        if (!high || !low) {
            return std::nullopt;
        }
        id[i] = static_cast<std::uint8_t>(*high << 4 | *low);
        allZero = allZero && id[i] == 0;
    }
    if (allZero) {
        return std::nullopt;
    }
    return id;
}

std::string appSpecificUuid(const Id128& machineId, const Id128& appId) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A SHA-256 digest is 32 bytes, and only its first 16 become the UUID.
    if (HMAC(EVP_sha256(), machineId.data(), static_cast<int>(machineId.size()), appId.data(),
             appId.size(), digest, &length) == nullptr ||
        length < 16) {
        return {};
    }
    // Keeps the low nibble of byte 6 and the low six bits of byte 8: 0xA7 becomes 0x47, and 0xF3
    // becomes 0xB3.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x40);  // version 4
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, which is 36
        // characters, the reserved size.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0x0F]);
    }
    return text;
}

std::string fieldText(const char* field, std::size_t size) {
    std::string text;
    // The whole field is scanned, so bytes after the first zero byte are kept as well.
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(field[i]);
        if (byte != 0 && byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        }
    }
    return text;
}

}  // namespace tolvarenzo::platform::ui
