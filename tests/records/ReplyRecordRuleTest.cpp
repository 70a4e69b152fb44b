// The reply-record rule as every record applies it: which replies give a record at all.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "records/CloseJourneyResponse.h"
#include "records/IdDocumentVerificationResponse.h"
#include "records/SubscriptionResponse.h"
#include "records/UploadImageResponse.h"
#include "tolvarenzo/records/GetCSPDInfoResponse.h"
#include "tolvarenzo/records/GetNationalities.h"
#include "tolvarenzo/records/ImageMatchingResponse.h"
#include "tolvarenzo/records/ReplyRecord.h"
#include "tolvarenzo/records/TolvarenzoScreeningResponse.h"

namespace tolvarenzo {
namespace {

// Turns decodeRecord's optional into a bool so that one instantiation per record type fits the
// function pointer in DecodeCase; only whether a record came back is checked, never its contents.
template <class R>
bool decodes(std::string_view text) {
    return decodeRecord<R>(text).has_value();
}

// One row of the parameterised table: a label, the decoder for one record type, the reply text,
// and whether that text must give a record.
struct DecodeCase {
    const char* what;
    bool (*decode)(std::string_view);
    const char* text;
    bool givesRecord;
};

// gtest finds this overload by argument-dependent lookup and uses it to name a failing parameter
// by its label and text instead of dumping its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.what << ": " << c.text;
}

// The %s is replaced by raw JSON, so quotes belong to the caller: "Passport" with its quotes is a
// string, null is a JSON null, 2 is a number. The first type's name is always "ID Card", so only
// the second varies.
constexpr const char* kNationalityWithTypeName = R"({"nationalities": [{"nationalityId": 5,
    "nationalityIdTypes": [{"typeId": 1, "name": "ID Card"}, {"typeId": 2, "name": %s}]}]})";

std::string nationalityWithTypeName(const char* name) {
    std::string text = kNationalityWithTypeName;
    // The template holds exactly one %s, so find never returns npos here; for example, passing
    // null yields ..."name": null}]}]}.
    text.replace(text.find("%s"), 2, name);
    return text;
}

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

// A record must come back exactly when the row says so; a record where none was expected fails as
// much as a missing one.
TEST_P(DecodeTest, GivesRecordOnlyWhenEveryValueHasItsType) {
    const auto& c = GetParam();
    EXPECT_EQ(c.decode(c.text), c.givesRecord) << c.what;
}

// Each row is independent of the others. Several rows put a wrong type deep inside arrays or
// nested objects to show that one bad value anywhere stops the whole record, while null values,
// unknown keys and empty arrays still give one.
const DecodeCase kDecodeCases[] = {
    // Top level and raw text.
    {"empty object", decodes<SubscriptionResponse>, "{}", true},
    {"top-level array", decodes<SubscriptionResponse>, "[]", false},
    {"top-level string", decodes<SubscriptionResponse>, R"("token")", false},
    {"top-level null", decodes<SubscriptionResponse>, "null", false},
    {"not JSON", decodes<SubscriptionResponse>, "isSubscriped=true", false},
    {"empty text", decodes<SubscriptionResponse>, "", false},
    {"truncated", decodes<SubscriptionResponse>, R"({"token": "t")", false},
    {"trailing garbage", decodes<SubscriptionResponse>, R"({"token": "t"} x)", false},
    {"invalid UTF-8", decodes<SubscriptionResponse>, "{\"token\": \"\xff\xfe\"}", false},
    // Booleans are true or false only.
    {"bool as string", decodes<SubscriptionResponse>, R"({"isSubscriped": "true"})", false},
    {"bool as number", decodes<SubscriptionResponse>, R"({"isSubscriped": 1})", false},
    {"bool null", decodes<SubscriptionResponse>, R"({"isSubscriped": null, "token": "t"})", true},
    {"unknown keys", decodes<SubscriptionResponse>, R"({"isSubscribed": true, "extra": {"a": 1}})",
     true},
    // Arrays fail on one bad element.
    {"bad array element", decodes<SubscriptionResponse>, R"({"errors": ["a", 2]})", false},
    {"array as string", decodes<SubscriptionResponse>, R"({"errors": "a"})", false},
    {"empty array", decodes<SubscriptionResponse>, R"({"errors": []})", true},
    {"status number", decodes<CloseJourneyResponse>, R"({"status": 5})", false},
    {"case-different key", decodes<TolvarenzoScreeningResponse>, R"({"requestID": 7})", true},
    {"imageId number", decodes<UploadImageResponse>, R"({"imageId": 12})", false},
    // Floats take any number that fits.
    {"float as string", decodes<ImageMatchingResponse>, R"({"confidence": "0.93"})", false},
    {"float from integer", decodes<ImageMatchingResponse>, R"({"confidence": 1})", true},
    {"float too large", decodes<ImageMatchingResponse>, R"({"confidence": 1e39})", false},
    {"bool as string (matching)", decodes<ImageMatchingResponse>, R"({"isIdentical": "true"})",
     false},
    // Integers are whole numbers within 64 bits, and nested failures fail the envelope.
    {"code as string", decodes<IdDocumentVerificationResponse>, R"({"errors": [{"code": "400"}]})",
     false},
    {"code fraction", decodes<IdDocumentVerificationResponse>, R"({"errors": [{"code": 4.5}]})",
     false},
    {"code int64 max", decodes<IdDocumentVerificationResponse>,
     R"({"errors": [{"code": 9223372036854775807}]})", true},
    {"code int64 min", decodes<IdDocumentVerificationResponse>,
     R"({"errors": [{"code": -9223372036854775808}]})", true},
    {"code past int64", decodes<IdDocumentVerificationResponse>,
     R"({"errors": [{"code": 9223372036854775808}]})", false},
    {"code past uint64", decodes<IdDocumentVerificationResponse>,
     R"({"errors": [{"code": 18446744073709551616}]})", false},
    {"bad check deep inside", decodes<IdDocumentVerificationResponse>,
     R"({"isSuccess": true, "response": {"validationResult": {"validationChecks": [{"name": 1}]}}})",
     false},
    {"response as array", decodes<IdDocumentVerificationResponse>, R"({"response": []})", false},
    // Civil registry: texts stay texts, nested records are objects.
    {"national number as number", decodes<GetCSPDInfoResponse>, R"({"nationalNumber": 12345})",
     false},
    {"sex as number", decodes<GetCSPDInfoResponse>, R"({"sex": 1})", false},
    {"isWanted as string", decodes<GetCSPDInfoResponse>, R"({"isWanted": "false"})", false},
    {"bad nested field", decodes<GetCSPDInfoResponse>, R"({"socialStatus": {"statusNumber": 3}})",
     false},
    {"nested as array", decodes<GetCSPDInfoResponse>, R"({"birthGovern": []})", false},
    {"nested as string", decodes<GetCSPDInfoResponse>, R"({"fileOffice": "office"})", false},
    // Nationalities: the document type name is one of two exact texts.
    {"typeId as string", decodes<GetNationalities>,
     R"({"nationalities": [{"nationalityIdTypes": [{"typeId": "1"}]}]})", false},
    {"numberOfImages fraction", decodes<GetNationalities>,
     R"({"nationalities": [{"nationalityIdTypes": [{"numberOfImages": 1.5}]}]})", false},
    {"nationalities as object", decodes<GetNationalities>, R"({"nationalities": {}})", false},
};

// ValuesIn makes one test per element of kDecodeCases under the prefix Replies, each printed
// through PrintTo.
INSTANTIATE_TEST_SUITE_P(Replies, DecodeTest, testing::ValuesIn(kDecodeCases));

// Exact match only: other letter case, a leading space, an empty string, another document name or
// a number each give no record, while null is accepted like an absent name.
TEST(DecodeTest, DocumentTypeNameMustBeOneOfTwoExactTexts) {
    const struct {
        const char* name;
        bool givesRecord;
    } cases[] = {
        {R"("Passport")", true},         {R"("ID Card")", true},   {"null", true},
        {R"("ID CARD")", false},         {R"("passport")", false}, {R"(" Passport")", false},
        {R"("Driving License")", false}, {R"("")", false},         {"2", false},
    };
    // Each name is put into the same nationality reply, so any difference in result comes from the
    // name alone.
    for (const auto& c : cases) {
        EXPECT_EQ(decodes<GetNationalities>(nationalityWithTypeName(c.name)), c.givesRecord)
            << c.name;
    }
}

// The byte overload must give the same record as text; empty Data gives none, as the empty-text
// row does for text.
TEST(DecodeTest, ReadsFromBytes) {
    const auto record = decodeRecord<UploadImageResponse>(
        platform::foundation::dataFromString(R"({"imageId": "abc"})"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->imageId, "abc");
    EXPECT_FALSE(decodeRecord<UploadImageResponse>(platform::foundation::Data{}));
}

}  // namespace
}  // namespace tolvarenzo
