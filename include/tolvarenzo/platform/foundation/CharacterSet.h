#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace tolvarenzo::platform::foundation {

// A set of ASCII characters that percent-encoding leaves as they are.
class CharacterSet {
  public:
    // ASCII letters, digits and ! $ & ' ( ) * + , - . / : ; = ? @ _ ~
    static CharacterSet urlQueryAllowed();

    bool contains(char c) const {
        auto byte = static_cast<unsigned char>(c);
        return byte < 128 && members_.test(byte);
    }

  private:
    std::bitset<128> members_;
};

// `text` (UTF-8) with every byte outside `allowed` written as "%" and two upper-case hex
// digits ("%" itself becomes "%25", a blank "%20"). Invalid UTF-8 gives no result.
std::optional<std::string> addingPercentEncoding(std::string_view text,
                                                 const CharacterSet& withAllowedCharacters);

}  // namespace tolvarenzo::platform::foundation
