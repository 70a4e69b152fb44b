#include <gtest/gtest.h>

#include "sandbox/Sandbox.h"

namespace tolvarenzo::sandbox {
namespace {

TEST(FaultRuleTest, ReadsRulesFromJson) {
    auto rules = FaultRule::listFromJson(nlohmann::json::parse(R"({"faults": [
        {"endpoint": "GetNationalities", "status": 500, "body": {"message": "x"}, "times": 2},
        {"drop": true, "delay": 0.25},
        {"endpoint": "UploadImage", "wrongTypes": true, "noBody": false}
    ]})"));
    ASSERT_TRUE(rules);
    ASSERT_EQ(rules->size(), 3u);
    EXPECT_EQ((*rules)[0].status, 500);
    EXPECT_EQ((*rules)[0].body, R"({"message":"x"})");
    EXPECT_EQ((*rules)[0].times, 2);
    EXPECT_EQ((*rules)[1].endpoint, "*");
    EXPECT_TRUE((*rules)[1].dropConnection);
    EXPECT_DOUBLE_EQ((*rules)[1].delaySeconds, 0.25);
    EXPECT_TRUE((*rules)[2].wrongTypes);

    EXPECT_FALSE(FaultRule::listFromJson(nlohmann::json::parse(R"([{"status": "500"}])")));
    EXPECT_FALSE(FaultRule::listFromJson(nlohmann::json::parse(R"({"faults": 1})")));
}

}  // namespace
}  // namespace tolvarenzo::sandbox
