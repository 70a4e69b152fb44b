/*
 * Tests URL parsing, URL parts and percent-encoding with the query-allowed set. A text parses only
 * if all of it is a valid URL, and a parsed URL must return exactly its input from absoluteString.
 * The accessors split scheme, host, port, path, query and fragment, and a relative text has only a
 * path. Encoding escapes every byte outside the set, refuses some byte strings with nullopt, and
 * keeps exactly 81 ASCII characters.
 */
#include <gtest/gtest.h>

#include "tolvarenzo/platform/foundation/CharacterSet.h"
#include "tolvarenzo/platform/foundation/URL.h"

namespace tolvarenzo::platform::foundation {
namespace {

// One parsing case: the input text and whether URL::fromString is expected to accept it.
struct ParseCase {
    std::string text;
    bool parses;
};

class UrlParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(UrlParseTest, AcceptsOnlyWholeUrlTexts) {
    const auto& c = GetParam();
    const auto url = URL::fromString(c.text);
    ASSERT_EQ(url.has_value(), c.parses) << "\"" << c.text << "\"";
    if (url) {
        // The parsed URL must give back its input unchanged, so parsing may not normalise case,
        // escapes or separators.
        EXPECT_EQ(url->absoluteString(), c.text);
    }
}

// Rejected texts contain spaces, a leading blank, a tab or newline, raw bytes above ASCII, any of
// "<>\^`{|}, a '%' not followed by two hex digits, or a second '#'. Accepted texts include a bare
// relative text, valid escapes, one fragment, a bracketed IPv6 host and a scheme with no
// authority.
INSTANTIATE_TEST_SUITE_P(
    Texts, UrlParseTest,
    testing::Values(ParseCase{"", false}, ParseCase{"abc", true}, ParseCase{"a/b?c=d", true},
                    ParseCase{"https://service.example/", true},
                    ParseCase{"http://127.0.0.1:8080/api/v1/APIGateway/X?a=1&b=%20", true},
                    ParseCase{"http://host/a b", false}, ParseCase{" http://host/", false},
                    ParseCase{"http://host/\t", false}, ParseCase{"http://host/\n", false},
                    ParseCase{"http://h\xC3\xA9st/", false}, ParseCase{"http://h/\"", false},
                    ParseCase{"http://h/<", false}, ParseCase{"http://h/>", false},
                    ParseCase{"http://h/\\", false}, ParseCase{"http://h/^", false},
                    ParseCase{"http://h/`", false}, ParseCase{"http://h/{", false},
                    ParseCase{"http://h/|", false}, ParseCase{"http://h/}", false},
                    ParseCase{"http://h/%", false}, ParseCase{"http://h/%2", false},
                    ParseCase{"http://h/%zz", false}, ParseCase{"http://h/%2f%C3%A9", true},
                    ParseCase{"http://h/#frag", true}, ParseCase{"http://h/#a#b", false},
                    ParseCase{"http://[::1]:80/", true}, ParseCase{"mailto:x@y", true}));

TEST(UrlTest, SplitsItsParts) {
    const auto url = URL::fromString("https://user:pw@Host.example:8443/a/b?x=1&y=2#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    // The host keeps the case it was written in, and the user:pw part is not included.
    EXPECT_EQ(url->host(), "Host.example");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a/b");
    EXPECT_EQ(url->query(), "x=1&y=2");
    EXPECT_EQ(url->fragment(), "top");

    const auto v6 = URL::fromString("http://[::1]:9/");
    ASSERT_TRUE(v6);
    // An IPv6 host keeps its brackets.
    EXPECT_EQ(v6->host(), "[::1]");
    EXPECT_EQ(v6->port(), 9);

    const auto relative = URL::fromString("abc");
    ASSERT_TRUE(relative);
    // A relative text has no scheme and no host; all of it becomes the path.
    EXPECT_EQ(relative->scheme(), std::nullopt);
    EXPECT_EQ(relative->host(), std::nullopt);
    EXPECT_EQ(relative->path(), "abc");
}

struct EncodeCase {
    std::string text;
    // nullopt means addingPercentEncoding is expected to refuse the input instead of encoding it.
    std::optional<std::string> encoded;
};

class PercentEncodingTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncodingTest, EncodesOutsideTheQuerySet) {
    EXPECT_EQ(addingPercentEncoding(GetParam().text, CharacterSet::urlQueryAllowed()),
              GetParam().encoded);
}

// '%' is always escaped, so "%20" becomes "%2520"; bytes above ASCII are escaped one by one in
// uppercase hex; '#', '[' and ']' are escaped too. The last three byte strings must be refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, PercentEncodingTest,
    testing::Values(EncodeCase{"", ""}, EncodeCase{"%", "%25"}, EncodeCase{"a b", "a%20b"},
                    EncodeCase{"%20", "%2520"}, EncodeCase{"\xC3\xA9", "%C3%A9"},
                    EncodeCase{"\xE2\x82\xAC", "%E2%82%AC"}, EncodeCase{"#[]", "%23%5B%5D"},
                    EncodeCase{"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
                    EncodeCase{"\x7F\x01", "%7F%01"},
                    EncodeCase{"http://h/api/Screening?customerId=a b&referenceKey=k&x",
                               "http://h/api/Screening?customerId=a%20b&referenceKey=k&x"},
                    EncodeCase{"\xFF", std::nullopt}, EncodeCase{"ok\xC3", std::nullopt},
                    EncodeCase{"\xED\xA0\x80", std::nullopt}));

TEST(PercentEncodingTest, KeepsExactlyTheQueryAllowedAsciiSet) {
    // 52 letters, 10 digits and 19 punctuation marks, 81 characters in all.
    const std::string kept =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!$&'()*+,-./:;=?@_~";
    const auto allowed = CharacterSet::urlQueryAllowed();
    // Covers every ASCII code, controls and NUL included; string(1, c) keeps a NUL as a
    // one-character string.
    for (int c = 0; c < 128; ++c) {
        const std::string one(1, static_cast<char>(c));
        const bool expectKept = kept.find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(allowed.contains(static_cast<char>(c)), expectKept) << c;
        const auto encoded = addingPercentEncoding(one, allowed);
        // No single ASCII byte is refused; the set only decides whether it is escaped.
        ASSERT_TRUE(encoded) << c;
        // The output equals the input exactly when the character is in the set, so every other
        // character must come out changed.
        EXPECT_EQ(*encoded == one, expectKept) << c;
    }
}

}  // namespace
}  // namespace tolvarenzo::platform::foundation
