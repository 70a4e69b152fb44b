// What the records hold after reading, and what they write.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "records/IdDocumentVerificationResponse.h"
#include "records/SubscriptionResponse.h"
#include "records/TolvarenzoAPIFailed.h"
#include "tolvarenzo/records/GetCSPDInfoResponse.h"
#include "tolvarenzo/records/GetNationalities.h"
#include "tolvarenzo/records/ImageMatchingResponse.h"
#include "tolvarenzo/records/TolvarenzoScreeningResponse.h"

namespace tolvarenzo {
namespace {

using nlohmann::json;

// The whole fixture file is read from the records data directory into one string.
std::string readFile(const std::string& name) {
    std::ifstream file(std::string(TOLVARENZO_TEST_DATA_DIR) + "/records/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The JSON as a record writes it back: null members dropped at every level.
json withoutNulls(const json& value) {
    // Arrays keep their length, so a null element stays; only null members of objects are dropped.
    if (value.is_array()) {
        auto out = json::array();
        for (const auto& element : value) {
            out.push_back(withoutNulls(element));
        }
        return out;
    }
    if (!value.is_object()) {
        return value;
    }
    auto out = json::object();
    for (const auto& [key, member] : value.items()) {
        // Members that are kept are cleaned recursively, so nested nulls go too.
        if (!member.is_null()) {
            out[key] = withoutNulls(member);
        }
    }
    return out;
}

// Only the keys the record knows are read, and any it does not receive stay empty.
TEST(SubscriptionResponseTest, MissingAndNullKeysLeaveFieldsEmpty) {
    auto record = decodeRecord<SubscriptionResponse>(
        R"({"isSubscriped": true, "token": "tok", "journeyGuid": "g-1"})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->isSubscriped, true);
    EXPECT_EQ(record->token, "tok");
    EXPECT_EQ(record->journeyGuid, "g-1");
    EXPECT_FALSE(record->isSuccess);
    EXPECT_FALSE(record->errors);

    // A key present with null is treated like a missing key.
    record = decodeRecord<SubscriptionResponse>(R"({"isSubscriped": null, "token": "tok"})");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->isSubscriped);
    EXPECT_EQ(record->token, "tok");

    // The wire spelling is the only one read.
    record = decodeRecord<SubscriptionResponse>(R"({"isSubscribed": true, "extra": {"a": 1}})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->toJson(), json::object());
}

// An empty array is a held value: it decodes as present and writes back as [], whereas a missing
// key writes nothing.
TEST(SubscriptionResponseTest, EmptyArrayDiffersFromEmptyField) {
    const auto record = decodeRecord<SubscriptionResponse>(R"({"errors": []})");
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->errors);
    EXPECT_TRUE(record->errors->empty());
    EXPECT_EQ(record->toJson(), json::parse(R"({"errors": []})"));
}

TEST(WritingTest, PutsOutOnlyFieldsThatHoldAValue) {
    SubscriptionResponse subscription;
    subscription.token = "tok";
    EXPECT_EQ(subscription.toJson(), json::parse(R"({"token": "tok"})"));

    TolvarenzoAPIFailed failed;
    // The alert field is written under the key "description".
    failed.alert = "x";
    EXPECT_EQ(failed.toJson(), json::parse(R"({"description": "x"})"));
    failed.code = 7;
    EXPECT_EQ(failed.toJson(), json::parse(R"({"code": 7, "description": "x"})"));

    const auto verification =
        decodeRecord<TolvarenzoDocumentVerificationResponse>(R"({"frontImageId": "f1"})");
    ASSERT_TRUE(verification);
    EXPECT_EQ(verification->toJson(), json::parse(R"({"frontImageId": "f1"})"));

    // The image count is left empty, so its key is absent from the output.
    const NationalityIDType type(2, NationalityIdTypeName::passport, std::nullopt);
    EXPECT_EQ(type.toJson(), json::parse(R"({"typeId": 2, "name": "Passport"})"));
}

// Keys are case-sensitive: "requestId" fills requestID(), but "requestID" does not.
TEST(ScreeningResponseTest, KeysMatchExactly) {
    const auto record = decodeRecord<TolvarenzoScreeningResponse>(
        R"({"requestId": "r1", "requestStatus": "Done"})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->requestID(), "r1");
    EXPECT_EQ(record->requestStatus(), "Done");
    EXPECT_FALSE(record->requestStatusDescription());

    const auto upperCase = decodeRecord<TolvarenzoScreeningResponse>(R"({"requestID": "r1"})");
    ASSERT_TRUE(upperCase);
    EXPECT_FALSE(upperCase->requestID());
}

// 0.93 is stored as a float. It is written as the shortest text that reads back to that float, and
// dump lists keys in sorted order, giving the exact string below.
TEST(ImageMatchingResponseTest, ConfidenceIsSinglePrecisionAndWritesShort) {
    auto record =
        decodeRecord<ImageMatchingResponse>(R"({"isIdentical": true, "confidence": 0.93})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->isIdentical(), true);
    EXPECT_EQ(record->confidence(), 0.93f);
    EXPECT_EQ(record->toJson().dump(), R"({"confidence":0.93,"isIdentical":true})");

    record->setIsIdentical(std::nullopt);
    record->setConfidence(3.4028235e38f);  // the largest float survives the trip
    // The cleared isIdentical is not written, so it reads back empty.
    const auto again = ImageMatchingResponse::fromJson(record->toJson());
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->isIdentical());
    EXPECT_EQ(again->confidence(), 3.4028235e38f);
}

// A code reads from any JSON number that has a whole value, so 5.0, 1e2 and -0.0 give 5, 100 and
// 0.
TEST(IntegerFieldTest, WholeNumbersInAnyNotationRead) {
    const struct {
        const char* number;
        std::int64_t value;
    } cases[] = {{"400", 400}, {"-3", -3}, {"5.0", 5}, {"1e2", 100}, {"-0.0", 0}};
    for (const auto& c : cases) {
        const auto record = decodeRecord<IdDocumentVerificationResponse>(
            std::string(R"({"errors": [{"code": )") + c.number + R"(, "description": "x"}]})");
        ASSERT_TRUE(record) << c.number;
        ASSERT_EQ(record->errors()->size(), 1u);
        EXPECT_EQ(record->errors()->front().code(), c.value) << c.number;
        EXPECT_EQ(record->errors()->front().errorDescription(), "x");
    }
}

// A null value inside an extracted field leaves that value empty while keeping its name. Keys
// missing from the nested response leave those fields empty.
TEST(IdDocumentVerificationResponseTest, ReadsNestedRecordsWithEmptyParts) {
    const auto record = decodeRecord<IdDocumentVerificationResponse>(
        R"({"isSuccess": true, "response": {"frontImageId": "f1",
            "extractedFields": [{"name": "a", "value": null}]}})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->isSuccess(), true);
    EXPECT_FALSE(record->errors());
    const auto& response = record->response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->frontImageID(), "f1");
    EXPECT_FALSE(response->backImageID());
    EXPECT_FALSE(response->validationResult());
    ASSERT_TRUE(response->extractedFields());
    ASSERT_EQ(response->extractedFields()->size(), 1u);
    EXPECT_EQ(response->extractedFields()->front().name(), "a");
    EXPECT_FALSE(response->extractedFields()->front().value());
}

// An empty object decodes successfully and writes back as an empty object.
TEST(CivilRegistryTest, ReadsEmptyAndPartialReplies) {
    const auto empty = decodeRecord<GetCSPDInfoResponse>("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->toJson(), json::object());  // all 57 fields empty

    const auto failed = decodeRecord<GetCSPDInfoResponse>(
        R"({"isSuccess": false, "message": "m", "errors": ["e1"]})");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->toJson(),
              json::parse(R"({"isSuccess": false, "message": "m", "errors": ["e1"]})"));

    // false is a held value, but null leaves the field empty.
    EXPECT_EQ(decodeRecord<GetCSPDInfoResponse>(R"({"isWanted": false})")->isWanted(), false);
    EXPECT_FALSE(decodeRecord<GetCSPDInfoResponse>(R"({"isWanted": null})")->isWanted());

    // A null nested record and a missing one both stay empty. An empty object becomes a present
    // record that writes back as {}.
    const auto offices = decodeRecord<GetCSPDInfoResponse>(
        R"({"fileOffice": {"compOffice": "c1"}, "passportOffice": null, "birthGovern": {}})");
    ASSERT_TRUE(offices);
    ASSERT_TRUE(offices->fileOffice());
    EXPECT_EQ(offices->fileOffice()->compOffice(), "c1");
    EXPECT_FALSE(offices->fileOffice()->arabicName());
    EXPECT_FALSE(offices->passportOffice());
    EXPECT_FALSE(offices->fatherCivilOffice());
    // A present but empty nested record is not the same as an empty field.
    ASSERT_TRUE(offices->birthGovern());
    EXPECT_EQ(offices->birthGovern()->toJson(), json::object());
    EXPECT_EQ(offices->toJson(),
              json::parse(R"({"fileOffice": {"compOffice": "c1"}, "birthGovern": {}})"));
}

// Neither "birthdate" nor "BirthDate" is the key for birthDate, and "CHKD" does not fill chkd, so
// these fields stay empty. Only the exactly spelled "birthPSDate" is read.
TEST(CivilRegistryTest, KeysThatDifferInCaseAreIgnored) {
    const auto record = decodeRecord<GetCSPDInfoResponse>(
        R"({"birthdate": 1, "BirthDate": "x", "CHKD": "1", "birthPSDate": "d"})");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->birthDate());
    EXPECT_FALSE(record->chkd());
    EXPECT_EQ(record->birthPSDate(), "d");
}

TEST(CivilRegistryTest, FullReplyRoundTrips) {
    const auto text = readFile("civil_registry_full.json");
    const auto original = json::parse(text);
    // The fixture has one key for every field, so equality on the round trip shows that every key
    // is both read and written back.
    ASSERT_EQ(original.size(), 57u);
    const auto record = decodeRecord<GetCSPDInfoResponse>(text);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->arabicName1(), "محمد");
    EXPECT_EQ(record->socialStatus()->statusName(), "M");
    EXPECT_EQ(record->passportOffice()->arabicName(), "مكتب جوازات عمان");
    EXPECT_EQ(record->toJson(), original);

    // Nulls and missing keys, nested ones included, do not come back.
    auto sparse = original;
    sparse["sex"] = nullptr;
    sparse.erase("famno");
    sparse["fileOffice"]["address"] = nullptr;
    sparse["socialStatus"] = nullptr;
    sparse["unknown"] = {{"a", 1}};
    const auto sparseRecord = GetCSPDInfoResponse::fromJson(sparse);
    ASSERT_TRUE(sparseRecord);
    // The unknown key is removed from the expected JSON because records never write keys they do
    // not read.
    sparse.erase("unknown");
    EXPECT_EQ(sparseRecord->toJson(), withoutNulls(sparse));
}

// The name strings of the ID types decode into NationalityIdTypeName cases.
TEST(NationalitiesTest, ReadsWholeReply) {
    const auto record = decodeRecord<GetNationalities>(
        R"({"nationalities": [{"nationalityId": 5, "isoCode": "XX", "name": "Example",
            "nationalityIdTypes": [{"typeId": 1, "name": "ID Card", "numberOfImages": 2},
                                   {"typeId": 2, "name": "Passport", "numberOfImages": 1}]}],
            "isSuccess": true, "errors": []})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->isSuccess(), true);
    ASSERT_TRUE(record->errors());
    EXPECT_TRUE(record->errors()->empty());
    ASSERT_EQ(record->nationalities()->size(), 1u);
    const auto& nationality = record->nationalities()->front();
    EXPECT_EQ(nationality.nationalityID, 5);
    EXPECT_EQ(nationality.isoCode, "XX");
    EXPECT_EQ(nationality.name, "Example");
    ASSERT_EQ(nationality.nationalityIDTypes->size(), 2u);
    const auto& card = nationality.nationalityIDTypes->at(0);
    EXPECT_EQ(card.typeID, 1);
    EXPECT_EQ(card.name, NationalityIdTypeName::idCard);
    EXPECT_EQ(card.numberOfImages, 2);
    EXPECT_EQ(nationality.nationalityIDTypes->at(1).name, NationalityIdTypeName::passport);
}

// The wrong-case keys "nationalityID" and "nationalityIDTypes" are ignored, so the string typeId
// under the second key never takes part. A missing name and a null name both leave the name empty.
TEST(NationalitiesTest, OnlyTheRecordsOwnKeysAreRead) {
    const auto record = decodeRecord<GetNationalities>(
        R"({"nationalities": [{"nationalityID": 5, "nationalityIDTypes": [{"typeId": "x"}],
            "nationalityIdTypes": [{"typeId": 1}, {"typeId": 2, "name": null}]}]})");
    ASSERT_TRUE(record);
    const auto& nationality = record->nationalities()->front();
    EXPECT_FALSE(nationality.nationalityID);
    ASSERT_EQ(nationality.nationalityIDTypes->size(), 2u);
    EXPECT_FALSE(nationality.nationalityIDTypes->at(0).name);
    EXPECT_FALSE(nationality.nationalityIDTypes->at(1).name);

    // A missing list stays empty, while an empty array is present with no elements.
    const auto empty = decodeRecord<GetNationalities>("{}");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->nationalities());
    const auto none = decodeRecord<GetNationalities>(R"({"nationalities": []})");
    ASSERT_TRUE(none);
    ASSERT_TRUE(none->nationalities());
    EXPECT_TRUE(none->nationalities()->empty());
}

// The constructor takes id, ISO code, name and types in that order. The name is set afterwards,
// and the written JSON must read back to identical output.
TEST(NationalitiesTest, HostBuiltRecordsWriteAndReadBack) {
    Nationality nationality(7, "JO", std::nullopt,
                            std::vector{NationalityIDType(1, NationalityIdTypeName::idCard, 2)});
    nationality.name = "Jordan";
    const auto written = nationality.toJson();
    EXPECT_EQ(written, json::parse(R"({"nationalityId": 7, "isoCode": "JO", "name": "Jordan",
        "nationalityIdTypes": [{"typeId": 1, "name": "ID Card", "numberOfImages": 2}]})"));
    const auto read = Nationality::fromJson(written);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toJson(), written);
}

}  // namespace
}  // namespace tolvarenzo
