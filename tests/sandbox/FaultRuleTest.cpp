/*
 * Checks FaultRule's JSON reader: listFromJson takes either a bare array or a {"faults": [...]}
 * object and turns each entry into a rule, filling defaults and converting values. Any rule that
 * could never take effect, whether from a misspelt key, a wrong type or an out-of-range value,
 * makes the whole list fail, and the error written through the optional string names the offending
 * key or rule. fromJson applies the same checks to one rule.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sandbox/Sandbox.h"

namespace tolvarenzo::sandbox {
namespace {

using ::testing::HasSubstr;

// The four rules show the conversions: an object body is serialised compactly, a rule without an
// endpoint gets "*", an integer delay of 1 reads as 1.0 seconds, and a string body is kept as
// given.
TEST(FaultRuleTest, ReadsRulesFromJson) {
    auto rules = FaultRule::listFromJson(nlohmann::json::parse(R"({"faults": [
        {"endpoint": "GetNationalities", "status": 500, "body": {"message": "x"}, "times": 2},
        {"drop": true, "delay": 0.25},
        {"endpoint": "UploadImage", "wrongTypes": true, "noBody": false},
        {"endpoint": "*", "body": "<html>", "delay": 1}
    ]})"));
    ASSERT_TRUE(rules);
    ASSERT_EQ(rules->size(), 4u);
    EXPECT_EQ((*rules)[0].status, 500);
    EXPECT_EQ((*rules)[0].body, R"({"message":"x"})");
    EXPECT_EQ((*rules)[0].times, 2);
    EXPECT_EQ((*rules)[1].endpoint, "*");
    EXPECT_TRUE((*rules)[1].dropConnection);
    EXPECT_DOUBLE_EQ((*rules)[1].delaySeconds, 0.25);
    EXPECT_TRUE((*rules)[2].wrongTypes);
    EXPECT_FALSE((*rules)[2].noBody);
    EXPECT_EQ((*rules)[3].body, "<html>");
    EXPECT_DOUBLE_EQ((*rules)[3].delaySeconds, 1.0);
}

// Every case must both fail and name its cause. "fault 2" shows rules are counted from one, since
// the misspelt key is in the second entry, and a non-object entry such as 7 is named by what it
// should have been.
TEST(FaultRuleTest, RulesThatWouldDoNothingAreErrorsNamingTheKey) {
    const struct {
        const char* json;
        const char* named;
    } cases[] = {
        {R"([{"status": "500"}])", "\"status\""},
        {R"([{"status": 42}])", "\"status\""},
        {R"([{"statusCode": 500}])", "\"statusCode\""},
        {R"([{"endpoint": "Nationalities", "status": 500}])", "\"Nationalities\""},
        {R"([{"endpoint": 7}])", "\"endpoint\""},
        {R"([{"delay": "1s"}])", "\"delay\""},
        {R"([{"delay": -1}])", "\"delay\""},
        {R"([{"drop": 1}])", "\"drop\""},
        {R"([{"wrongTypes": "yes"}])", "\"wrongTypes\""},
        {R"([{"noBody": null}])", "\"noBody\""},
        {R"([{"times": 1.5}])", "\"times\""},
        {R"([{"times": -2}])", "\"times\""},
        {R"({"faults": 1})", "\"faults\""},
        {R"({"faults": [], "fault": []})", "\"fault\""},
        {R"({"fault": []})", "\"faults\""},
        {R"([{"status": 500}, {"stauts": 500}])", "fault 2"},
        {R"([7])", "object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::string error;
        EXPECT_FALSE(FaultRule::listFromJson(nlohmann::json::parse(c.json), &error));
        EXPECT_THAT(error, HasSubstr(c.named));
    }
    // fromJson on its own also refuses a misspelt key and quotes it in the error.
    std::string error;
    EXPECT_FALSE(FaultRule::fromJson(nlohmann::json::parse(R"({"endpoit": "*"})"), &error));
    EXPECT_THAT(error, HasSubstr("\"endpoit\""));
}

}  // namespace
}  // namespace tolvarenzo::sandbox
