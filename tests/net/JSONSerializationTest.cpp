/*
 * Tests JSONSerialization: pretty output reads back equal, the compact option writes without
 * whitespace, invalid UTF-8 text fails with a description, and isValidJSON accepts any single JSON
 * value but rejects empty, non-JSON, truncated or trailing input.
 */
#include <gtest/gtest.h>

#include "tolvarenzo/platform/net/JSONSerialization.h"

namespace tolvarenzo::platform::net {
namespace {

using foundation::dataFromString;

TEST(JSONSerializationTest, WritesPrettyJsonThatReadsBack) {
    // A double cannot hold featureCount exactly, so the equality after parsing shows it was
    // written as an exact integer.
    const nlohmann::json body = {{"SubscriptionKey", "k/1"},
                                 {"Status", 1},
                                 {"Images", {"a", "b"}},
                                 {"featureCount", 9007199254740993LL}};
    const auto written = JSONSerialization::data(body);
    ASSERT_TRUE(written.hasValue());
    const std::string text(written.value().begin(), written.value().end());
    EXPECT_NE(text.find('\n'), std::string::npos);
    // Pretty output puts keys on new lines with a two-space indent.
    EXPECT_NE(text.find("\n  \""), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(text), body);

    const auto compact = JSONSerialization::data({{"a", 1}}, JSONWritingOptions::compact);
    ASSERT_TRUE(compact.hasValue());
    EXPECT_EQ(compact.value(), dataFromString("{\"a\":1}"));
}

TEST(JSONSerializationTest, InvalidTextFailsWithADescription) {
    // The \xFF byte is not valid UTF-8, so writing must fail.
    const auto written = JSONSerialization::data({{"name", "bad \xFF byte"}});
    ASSERT_FALSE(written.hasValue());
    EXPECT_FALSE(written.error().localizedDescription.empty());
}

TEST(JSONSerializationTest, ValidityProbeAcceptsAnyJsonValue) {
    // Surrounding whitespace is accepted, but "{} {}" holds two values and is rejected.
    const std::pair<const char*, bool> cases[] = {
        {"{\"message\": \"x\"}", true},
        {"[]", true},
        {"7", true},
        {"\"s\"", true},
        {" null ", true},
        {"", false},
        {"<html></html>", false},
        {"{", false},
        {"{} {}", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(JSONSerialization::isValidJSON(dataFromString(text)), valid) << text;
    }
}

}  // namespace
}  // namespace tolvarenzo::platform::net
