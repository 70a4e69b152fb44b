/*
 * Tests TolvarenzoMultipartAPIClient::uploadImage against the fixture's sandbox server. The
 * UploadTest helper starts an upload, steps the main run loop until the completion has run, and
 * returns the result, noting whether the completion ran on the main thread. The tests check the
 * exact multipart request and its headers, a fresh boundary for each upload, how each kind of
 * server failure maps to a single UploadFailure, that an empty image or an unusable address sends
 * nothing, and what the console log shows. The sandbox, console and openJourney come from
 * FacadeTest.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FacadeTestSupport.h"
#include "capture/extensions/JpegData.h"
#include "facade/TolvarenzoMultipartAPIClient.h"
#include "records/DeviceData.h"
#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/net/RequestCapture.h"

namespace tolvarenzo::testing {
namespace {

using facade::TolvarenzoMultipartAPIClient;
using facade::UploadFailure;
using facade::UploadResult;
using ::testing::HasSubstr;
using ::testing::Not;

// Every upload and the expected JPEG bytes come from this one fixture picture, so the test can
// re-encode it and compare.
platform::ui::Image photograph() {
    auto image = platform::ui::Image::contentsOfFile(TOLVARENZO_TEST_DATA_DIR "/astronaut.png");
    EXPECT_TRUE(image);
    return *image;
}

class UploadTest : public FacadeTest {
  protected:
    // Uploads and steps the main loop until the completion has run; records its thread.
    UploadResult upload(const platform::ui::Image& image) {
        // Stays empty until the completion runs; runUntil polls it to know when to stop.
        std::optional<UploadResult> result;
        // Counts completions so the helper can assert that exactly one arrived.
        int calls = 0;
        TolvarenzoMultipartAPIClient::uploadImage(image, [&](UploadResult r) {
            ++calls;
            onMain = platform::dispatch::isMainThread();
            result = std::move(r);
        });
        EXPECT_TRUE(platform::dispatch::RunLoop::main().runUntil([&] { return result.has_value(); },
                                                                 platform::dispatch::Duration(30)));
        // Draining the loop after the first result lets a second, late completion run and be
        // counted before the check below.
        platform::dispatch::RunLoop::main().runUntilIdle();
        EXPECT_EQ(calls, 1);
        // If the completion never ran, a transportError stands in, so the caller's checks fail
        // instead of reading an empty optional.
        return result.value_or(UploadResult(UploadFailure::transportError));
    }

    // Overwritten by each completion; tests read it right after upload returns.
    bool onMain = false;
};

TEST_F(UploadTest, UploadsTheCappedJpegAsMultipartFormData) {
    openJourney();
    const auto session = facade::FacadeAccess::snapshot();
    const auto image = photograph();

    // Created before the upload so it records the raw outgoing body, which the sandbox only keeps
    // in parsed form.
    platform::net::RequestCapture capture;
    auto result = upload(image);
    ASSERT_TRUE(result.hasValue());
    EXPECT_TRUE(onMain);
    auto stored = sandbox.images();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(result.value(), stored[0].imageId);
    EXPECT_EQ(stored[0].width, 512);
    EXPECT_EQ(stored[0].contentType, "image/jpeg");

    auto request = sandbox.lastRequest("UploadImage");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->target, "/api/v1/APIGateway/UploadImage");
    EXPECT_EQ(request->header("SubscriptionKey"), "sandbox-key");
    EXPECT_EQ(request->header("Authorization"), "Bearer " + *session.journeySession);
    // Exactly one Content-Type header must be sent; a second one would make this fail even if the
    // first were correct.
    EXPECT_EQ(request->headerCount("Content-Type"), 1);
    const auto contentType = request->header("Content-Type").value_or("");
    // Five groups of uppercase hex digits, 8-4-4-4-12, so a lowercase or braced UUID is rejected.
    const std::string uuid = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";
    ASSERT_THAT(contentType, ::testing::MatchesRegex("multipart/form-data; boundary=" + uuid));
    // Takes everything after the first '=', e.g. "multipart/form-data; boundary=AB-…" gives
    // "AB-…".
    const std::string boundary = contentType.substr(contentType.find('=') + 1);

    // File name: "iOS-", bundle identifier, device identifier, date text in UTC.
    const std::string bundle = platform::foundation::Bundle::main().bundleIdentifier().value_or("");
    const std::string device = deviceIdentifier().value_or("");
    const std::string prefix = "iOS-" + bundle + "-" + device + "-";
    ASSERT_THAT(stored[0].fileName, ::testing::StartsWith(prefix));
    // The rest must be a date and time in the form "YYYY-MM-DD hh:mm:ss" followed by " +0000.jpg".
    EXPECT_THAT(stored[0].fileName.substr(prefix.size()),
                ::testing::MatchesRegex(
                    "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+]0000[.]jpg"));

    // The exact bytes: each part opened by CR LF and the boundary line, closed by the
    // final boundary; the JPEG is the size-capped encoding of the image.
    const auto jpeg = jpegData(image, 1024, 0.2);
    // Re-encoding with the same arguments must reproduce the uploaded bytes exactly, so the
    // encoding is deterministic.
    EXPECT_EQ(stored[0].bytes, std::string(jpeg.begin(), jpeg.end()));
    // Each part opens with CR LF, "--", the boundary and CR LF. The SubscriptionKey part comes
    // before the Image part, and the last boundary ends with "--" and CR LF.
    const std::string expected = "\r\n--" + boundary +
                                 "\r\n"
                                 "Content-Disposition: form-data; name=\"SubscriptionKey\"\r\n\r\n"
                                 "sandbox-key"
                                 "\r\n--" +
                                 boundary +
                                 "\r\n"
                                 "Content-Disposition: form-data; name=\"Image\"; filename=\"" +
                                 stored[0].fileName +
                                 "\"\r\n"
                                 "Content-Type: image/jpeg\r\n\r\n" +
                                 std::string(jpeg.begin(), jpeg.end()) + "\r\n--" + boundary +
                                 "--\r\n";
    auto sent = capture.requests();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0].body);
    // Using == inside EXPECT_TRUE keeps a failure from printing both binary bodies.
    EXPECT_TRUE(std::string(sent[0].body->begin(), sent[0].body->end()) == expected);
}

TEST_F(UploadTest, TwoUploadsUseTwoBoundaries) {
    openJourney();
    ASSERT_TRUE(upload(photograph()).hasValue());
    ASSERT_TRUE(upload(photograph()).hasValue());
    auto requests = sandbox.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Comparing the whole header compares the boundaries, which must differ between the two
    // uploads.
    EXPECT_NE(requests[0].header("Content-Type"), requests[1].header("Content-Type"));
}

TEST_F(UploadTest, EveryFailureEndsInOneFailureOutcome) {
    // Builds an UploadImage rule with one flag set. Each captureless lambda below converts to the
    // function pointer.
    auto flagged = [](void (*set)(sandbox::FaultRule&)) {
        sandbox::FaultRule rule;
        rule.endpoint = "UploadImage";
        set(rule);
        return rule;
    };
    struct Case {
        const char* what;
        sandbox::FaultRule rule;
        UploadFailure expected;
    };
    // A 500 is an httpStatus whatever its body. Missing or empty ids are missingImageId even with
    // 201. A reply over 32 MiB is a transportError even though it starts with a valid id.
    const std::vector<Case> cases{
        {"status 500 with JSON", fault("UploadImage", 500, R"({"message": "x"})"),
         UploadFailure::httpStatus},
        {"status 500 with a page", fault("UploadImage", 500, "<html></html>"),
         UploadFailure::httpStatus},
        {"dropped connection", flagged([](auto& r) { r.dropConnection = true; }),
         UploadFailure::transportError},
        {"wrong types", flagged([](auto& r) { r.wrongTypes = true; }),
         UploadFailure::unreadableReply},
        {"no body", flagged([](auto& r) { r.noBody = true; }), UploadFailure::unreadableReply},
        {"no identifier", fault("UploadImage", 201, "{}"), UploadFailure::missingImageId},
        {"empty identifier", fault("UploadImage", 200, R"({"imageId": ""})"),
         UploadFailure::missingImageId},
        {"reply over 32 MiB",
         fault("UploadImage", 200, R"({"imageId": "abc"})" + std::string(32 * 1024 * 1024, ' ')),
         UploadFailure::transportError},
    };
    openJourney();
    const auto image = photograph();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because cases is const and times must be set to 1 before the rule is added.
        auto rule = c.rule;
        rule.times = 1;
        sandbox.addFault(rule);
        auto result = upload(image);
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_TRUE(onMain);
    }

    // After all the failures, a 201 with an id is accepted, and the result is the server's own id.
    sandbox.addFault(fault("UploadImage", 201, R"({"imageId": "abc"})"));
    auto accepted = upload(image);
    ASSERT_TRUE(accepted.hasValue());
    EXPECT_EQ(accepted.value(), "abc");
}

TEST_F(UploadTest, NothingIsSentForARefusedAddressOrAnEmptyImage) {
    openJourney();
    // A bitmap with no pixels is refused before any request is made.
    auto empty = upload(platform::ui::Image::withBitmap(platform::ui::Bitmap{}));
    ASSERT_FALSE(empty.hasValue());
    EXPECT_EQ(empty.error(), UploadFailure::emptyImage);

    struct Case {
        const char* address;
        UploadFailure expected;
    };
    for (const Case& c : {Case{"http://example.com/", UploadFailure::refusedAddress},
                          Case{"has blank/", UploadFailure::noAddress}}) {
        SCOPED_TRACE(c.address);
        // Only the address changes between cases; the session token is set so that the address
        // alone decides the outcome.
        Tolvarenzo::shared().setSettings("sandbox-key", c.address, false,
                                         TolvarenzoJourneyType::new_);
        facade::FacadeAccess::setJourneySession("tok");
        auto result = upload(photograph());
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error(), c.expected);
    }
    // Neither the empty image nor either address reached the sandbox.
    EXPECT_TRUE(sandbox.requests().empty());
}

TEST_F(UploadTest, TheLogShowsTheExchangeWithoutSecrets) {
    openJourney(true);
    ASSERT_TRUE(upload(photograph()).hasValue()) << console->text();
    const auto text = console->text();
    // The sandbox URL is joined without a slash, so it must end with one.
    const auto address = sandbox.url() + "api/v1/APIGateway/UploadImage";
    EXPECT_THAT(text, ::testing::StartsWith("URL = " + address + "\n\n"));
    EXPECT_THAT(text, HasSubstr("\n\ncomplete Url :--------------  " + address +
                                "  \n\n-------------: complete Url\n"));
    EXPECT_THAT(text, HasSubstr("\n\nHeaders :-------------- "));
    // The subscription key header is logged masked as five asterisks.
    EXPECT_THAT(text, HasSubstr("\"SubscriptionKey\": \"*****\",\n"));
    EXPECT_THAT(
        text,
        HasSubstr("--------------------------------------\nstatusCode -----> 200\nURL -----> " +
                  address + "\nheader -----> "));
    EXPECT_THAT(text, HasSubstr("\nError -----> nil\n--------------------------------------\n"));
    EXPECT_THAT(text, Not(HasSubstr("sandbox-key")));
    // The most recently issued session token must not appear in the log either.
    EXPECT_THAT(text, Not(HasSubstr(sandbox.issuedTokens().back())));

    // A failed upload with a JSON body logs only the status.
    console->clear();
    sandbox.addFault(fault("UploadImage", 500, R"({"message": "x"})"));
    ASSERT_FALSE(upload(photograph()).hasValue());
    EXPECT_THAT(console->text(), HasSubstr("complete Url"));
    // For a failed reply with a JSON body, the log ends right after the status line, so the body
    // is never written.
    EXPECT_THAT(
        console->text(),
        ::testing::EndsWith("--------------------------------------\nstatusCode -----> 500\n"));
}

}  // namespace
}  // namespace tolvarenzo::testing
