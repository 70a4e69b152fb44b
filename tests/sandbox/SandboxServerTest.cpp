/*
 * Runs the in-process Sandbox server and drives it over HTTP with httplib. The tests check that a
 * port already held by another sandbox is refused rather than shared and is usable again after
 * stop, that ports outside 0 to 65535 are refused, and that recordLimit caps the stored requests
 * and images. start returns the bound port, or -1 with startError describing why.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "sandbox/Sandbox.h"

namespace tolvarenzo::sandbox {
namespace {

using ::testing::HasSubstr;

// The first sandbox binds a free port with default options; a second asked for that same port must
// fail instead of listening alongside it.
TEST(SandboxServerTest, ABusyPortIsRefusedNotShared) {
    Sandbox first;
    const int port = first.start();
    ASSERT_GT(port, 0);
    EXPECT_EQ(first.startError(), "");

    SandboxOptions options;
    options.port = port;
    Sandbox second(options);
    EXPECT_EQ(second.start(), -1);
    EXPECT_THAT(second.startError(), HasSubstr("127.0.0.1:" + std::to_string(port)));
    EXPECT_THAT(second.startError(), HasSubstr("already in use"));

    // Once the port is free again it can be had.
    first.stop();
    Sandbox third(options);
    EXPECT_EQ(third.start(), port);
    EXPECT_EQ(third.url(), "http://127.0.0.1:" + std::to_string(port) + "/");
}

TEST(SandboxServerTest, PortsOutsideTheRangeAreRefused) {
    for (int port : {-1, 65536, 100000}) {
        SandboxOptions options;
        options.port = port;
        Sandbox sandbox(options);
        EXPECT_EQ(sandbox.start(), -1) << port;
        EXPECT_THAT(sandbox.startError(), HasSubstr("0 to 65535")) << port;
    }
}

// With recordLimit 3, one journey opening and five uploads make six requests, of which only the
// last three, all uploads, are kept; of the five images only ids[2], ids[3] and ids[4] remain, the
// oldest dropped first.
TEST(SandboxServerTest, OnlyTheLatestRequestsAndImagesAreKept) {
    SandboxOptions options;
    options.recordLimit = 3;
    Sandbox sandbox(options);
    ASSERT_GT(sandbox.start(), 0);
    httplib::Client client("127.0.0.1", sandbox.port());

    // The subscription key goes in both the query string and a header; the returned token becomes
    // the bearer credential for the uploads and checks below.
    auto opened = client.Post("/api/v1/APIGateway/CreateNewJourney?subscriptionKey=sandbox-key",
                              {{"SubscriptionKey", "sandbox-key"}}, "{}", "application/json");
    ASSERT_TRUE(opened);
    const auto token = nlohmann::json::parse(opened->body).at("token").get<std::string>();
    const httplib::Headers authorised{{"Authorization", "Bearer " + token}};

    // A 1x1 PNG: the sandbox keeps only pictures that decode.
    const std::string png(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
        "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53"
        "\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00"
        "\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e"
        "\x44\xae\x42\x60\x82",
        69);
    // Ids are pushed in upload order, so ids[2] is the oldest image kept and ids[4] the newest.
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        httplib::MultipartFormDataItems items{{"SubscriptionKey", "sandbox-key", "", ""},
                                              {"Image", png, "side.png", "image/png"}};
        auto reply = client.Post("/api/v1/APIGateway/UploadImage", authorised, items);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200) << reply->body;
        ids.push_back(nlohmann::json::parse(reply->body).at("imageId").get<std::string>());
    }

    const auto requests = sandbox.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.endpoint, "UploadImage");
    }
    const auto images = sandbox.images();
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images.front().imageId, ids[2]);
    EXPECT_EQ(images.back().imageId, ids[4]);

    // A forgotten image is unknown to the service from then on.
    auto check = [&](const std::string& id) {
        return client.Post(
            "/api/v1/APIGateway/LivenessCheck", authorised,
            nlohmann::json{{"SubscriptionKey", "sandbox-key"}, {"Status", 1}, {"Images", {id}}}
                .dump(),
            "application/json");
    };
    auto forgotten = check(ids[0]);
    ASSERT_TRUE(forgotten);
    EXPECT_EQ(forgotten->status, 400);
    auto kept = check(ids[4]);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status, 200);
}

}  // namespace
}  // namespace tolvarenzo::sandbox
