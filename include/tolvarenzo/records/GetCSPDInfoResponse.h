/*
 * Holds one civil-registry reply as fifty-seven optional members: mostly text, two booleans
 * (isWanted, isSuccess), a list of error texts, and nested records (one BirthGovern, three Office,
 * one SocialStatus). fields() pairs every member with its key, and fromJson and toJson are
 * declared beside it. Only the friend records::RecordAccess, from outside the class, can reach the
 * private default constructor or fields(). There are no setters, so a record cannot be changed
 * once made; each getter hands back a reference into the instance, valid only while that instance
 * lives.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/BirthGovern.h"
#include "tolvarenzo/records/Office.h"
#include "tolvarenzo/records/ReplyRecord.h"
#include "tolvarenzo/records/SocialStatus.h"

namespace tolvarenzo {

// One person's civil-registry record, looked up by national number. Every value is the
// service's text as it came; nothing here parses the dates, numbers or flags it holds.
class GetCSPDInfoResponse {
  public:
    // The result is an optional, so a caller must handle an empty result before reading any field.
    static std::optional<GetCSPDInfoResponse> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    // The four Arabic, four English and four passport name parts are separate members; nothing
    // here joins them into a full name or requires any of them to be present.
    const std::optional<std::string>& arabicName1() const { return arabicName1_; }
    const std::optional<std::string>& arabicName2() const { return arabicName2_; }
    const std::optional<std::string>& arabicName3() const { return arabicName3_; }
    const std::optional<std::string>& arabicName4() const { return arabicName4_; }
    const std::optional<std::string>& birthOrder() const { return birthOrder_; }
    // Two expiry dates are kept apart, this one and cardExpiryDate; nothing here compares or
    // reconciles them, so a caller must choose which one to read.
    const std::optional<std::string>& identityCardExpiryDate() const {
        return identityCardExpiryDate_;
    }
    const std::optional<std::string>& birthDate() const { return birthDate_; }
    // birthOffice is plain text, while fileOffice, fatherCivilOffice and passportOffice below are
    // Office records; nothing here links the two kinds.
    const std::optional<std::string>& birthOffice() const { return birthOffice_; }
    const std::optional<std::string>& birthCountry() const { return birthCountry_; }
    const std::optional<std::string>& birthPSDate() const { return birthPSDate_; }
    // birthKada and birthLiwa are top-level text, independent of the kadaNumber and liwaNumber
    // inside birthGovern; either may be present without the other.
    const std::optional<std::string>& birthKada() const { return birthKada_; }
    const std::optional<std::string>& birthLiwa() const { return birthLiwa_; }
    const std::optional<std::string>& bookDate() const { return bookDate_; }
    const std::optional<std::string>& cardDate() const { return cardDate_; }
    const std::optional<std::string>& cardNumber() const { return cardNumber_; }
    const std::optional<std::string>& cardExpiryDate() const { return cardExpiryDate_; }
    // changeDateTime and changeFlag are separate optionals; nothing here requires one to be set
    // when the other is.
    const std::optional<std::string>& changeDateTime() const { return changeDateTime_; }
    const std::optional<std::string>& changeFlag() const { return changeFlag_; }
    // Like every text getter, this returns the member itself, so an absent value is an empty
    // optional, not an empty string.
    const std::optional<std::string>& chkd() const { return chkd_; }
    const std::optional<std::string>& civilRegistrationNumber() const {
        return civilRegistrationNumber_;
    }
    const std::optional<std::string>& civilRegistrationOffice() const {
        return civilRegistrationOffice_;
    }
    const std::optional<std::string>& deathStatus() const { return deathStatus_; }
    const std::optional<std::string>& englishName1() const { return englishName1_; }
    const std::optional<std::string>& englishName2() const { return englishName2_; }
    const std::optional<std::string>& englishName3() const { return englishName3_; }
    const std::optional<std::string>& englishName4() const { return englishName4_; }
    const std::optional<std::string>& famno() const { return famno_; }
    const std::optional<std::string>& famsts() const { return famsts_; }
    const std::optional<std::string>& passportFileNumber() const { return passportFileNumber_; }
    // The parents' national numbers are separate text members; nothing here links them to another
    // GetCSPDInfoResponse.
    const std::optional<std::string>& fatherNationalNumber() const { return fatherNationalNumber_; }
    // motherNationality and nationality are text, not Nationality records like those in
    // GetNationalities; matching them against that list is left to the caller.
    const std::optional<std::string>& motherNationality() const { return motherNationality_; }
    const std::optional<std::string>& motherNationalNumber() const { return motherNationalNumber_; }
    const std::optional<std::string>& motherName() const { return motherName_; }
    const std::optional<std::string>& nationality() const { return nationality_; }
    // The class comment says the record is looked up by this number; nothing here checks that the
    // stored value equals the number that was asked for.
    const std::optional<std::string>& nationalNumber() const { return nationalNumber_; }
    // passportFileNumber and passportNumber are distinct members with distinct keys; neither
    // getter falls back to the other.
    const std::optional<std::string>& passportNumber() const { return passportNumber_; }
    const std::optional<std::string>& passportIssueDate() const { return passportIssueDate_; }
    const std::optional<std::string>& passportExpiryDate() const { return passportExpiryDate_; }
    const std::optional<std::string>& passportName1() const { return passportName1_; }
    const std::optional<std::string>& passportName2() const { return passportName2_; }
    const std::optional<std::string>& passportName3() const { return passportName3_; }
    const std::optional<std::string>& passportName4() const { return passportName4_; }
    // religionNumber and its two names are independent optionals, so one may be present without
    // the others; nothing here looks a name up from the number.
    const std::optional<std::string>& religionNumber() const { return religionNumber_; }
    const std::optional<std::string>& religionArabicName() const { return religionArabicName_; }
    const std::optional<std::string>& religionEnglishName() const { return religionEnglishName_; }
    const std::optional<std::string>& residenceCode() const { return residenceCode_; }
    const std::optional<std::string>& residenceInfo() const { return residenceInfo_; }
    // sex stays as the service's text; it is not mapped to an enum the way DocumentSideEnum and
    // DocumentTypeEnum values are.
    const std::optional<std::string>& sex() const { return sex_; }
    // isWanted is an optional bool and so has three states, absent, false and true; whether absent
    // counts as false is up to the caller.
    const std::optional<bool>& isWanted() const { return isWanted_; }
    // The nested records are held by value inside optionals, so copying this record copies them
    // too.
    const std::optional<BirthGovern>& birthGovern() const { return birthGovern_; }
    const std::optional<Office>& fileOffice() const { return fileOffice_; }
    const std::optional<Office>& fatherCivilOffice() const { return fatherCivilOffice_; }
    const std::optional<Office>& passportOffice() const { return passportOffice_; }
    const std::optional<SocialStatus>& socialStatus() const { return socialStatus_; }
    // message, isSuccess and errors describe the lookup rather than the person; no getter checks
    // isSuccess before returning a person field.
    const std::optional<std::string>& message() const { return message_; }
    const std::optional<bool>& isSuccess() const { return isSuccess_; }
    // An absent list and an empty list are different values here.
    const std::optional<std::vector<std::string>>& errors() const { return errors_; }

  private:
    friend struct records::RecordAccess;
    // Because this is private, only the class and its friend can make an empty record; the
    // implicit copy constructor is still public, so existing records can be copied.
    GetCSPDInfoResponse() = default;

    // Being constexpr, the tuple of key/member-pointer pairs can be formed at compile time; it is
    // rebuilt by value on each call and holds no data of any one instance.
    static constexpr auto fields() {
        using R = GetCSPDInfoResponse;
        // Each key is written out, not taken from the member, so renaming a member leaves its key
        // as it stands; the entries follow the order in which the members are declared.
        return std::tuple{records::field("arabicName1", &R::arabicName1_),
                          records::field("arabicName2", &R::arabicName2_),
                          records::field("arabicName3", &R::arabicName3_),
                          records::field("arabicName4", &R::arabicName4_),
                          records::field("birthOrder", &R::birthOrder_),
                          records::field("identityCardExpiryDate", &R::identityCardExpiryDate_),
                          records::field("birthDate", &R::birthDate_),
                          records::field("birthOffice", &R::birthOffice_),
                          records::field("birthCountry", &R::birthCountry_),
                          records::field("birthPSDate", &R::birthPSDate_),
                          records::field("birthKada", &R::birthKada_),
                          records::field("birthLiwa", &R::birthLiwa_),
                          records::field("bookDate", &R::bookDate_),
                          records::field("cardDate", &R::cardDate_),
                          records::field("cardNumber", &R::cardNumber_),
                          records::field("cardExpiryDate", &R::cardExpiryDate_),
                          records::field("changeDateTime", &R::changeDateTime_),
                          records::field("changeFlag", &R::changeFlag_),
                          records::field("chkd", &R::chkd_),
                          records::field("civilRegistrationNumber", &R::civilRegistrationNumber_),
                          records::field("civilRegistrationOffice", &R::civilRegistrationOffice_),
                          records::field("deathStatus", &R::deathStatus_),
                          records::field("englishName1", &R::englishName1_),
                          records::field("englishName2", &R::englishName2_),
                          records::field("englishName3", &R::englishName3_),
                          records::field("englishName4", &R::englishName4_),
                          records::field("famno", &R::famno_),
                          records::field("famsts", &R::famsts_),
                          records::field("passportFileNumber", &R::passportFileNumber_),
                          records::field("fatherNationalNumber", &R::fatherNationalNumber_),
                          records::field("motherNationality", &R::motherNationality_),
                          records::field("motherNationalNumber", &R::motherNationalNumber_),
                          records::field("motherName", &R::motherName_),
                          records::field("nationality", &R::nationality_),
                          records::field("nationalNumber", &R::nationalNumber_),
                          records::field("passportNumber", &R::passportNumber_),
                          records::field("passportIssueDate", &R::passportIssueDate_),
                          records::field("passportExpiryDate", &R::passportExpiryDate_),
                          records::field("passportName1", &R::passportName1_),
                          records::field("passportName2", &R::passportName2_),
                          records::field("passportName3", &R::passportName3_),
                          records::field("passportName4", &R::passportName4_),
                          records::field("religionNumber", &R::religionNumber_),
                          records::field("religionArabicName", &R::religionArabicName_),
                          records::field("religionEnglishName", &R::religionEnglishName_),
                          records::field("residenceCode", &R::residenceCode_),
                          records::field("residenceInfo", &R::residenceInfo_),
                          records::field("sex", &R::sex_),
                          records::field("isWanted", &R::isWanted_),
                          records::field("birthGovern", &R::birthGovern_),
                          records::field("fileOffice", &R::fileOffice_),
                          records::field("fatherCivilOffice", &R::fatherCivilOffice_),
                          records::field("passportOffice", &R::passportOffice_),
                          records::field("socialStatus", &R::socialStatus_),
                          records::field("message", &R::message_),
                          records::field("isSuccess", &R::isSuccess_),
                          records::field("errors", &R::errors_)};
    }

    // Members are declared in the same order as the fields() entries, and each starts empty.
    std::optional<std::string> arabicName1_;
    std::optional<std::string> arabicName2_;
    std::optional<std::string> arabicName3_;
    std::optional<std::string> arabicName4_;
    std::optional<std::string> birthOrder_;
    std::optional<std::string> identityCardExpiryDate_;
    std::optional<std::string> birthDate_;
    std::optional<std::string> birthOffice_;
    std::optional<std::string> birthCountry_;
    std::optional<std::string> birthPSDate_;
    std::optional<std::string> birthKada_;
    std::optional<std::string> birthLiwa_;
    std::optional<std::string> bookDate_;
    std::optional<std::string> cardDate_;
    std::optional<std::string> cardNumber_;
    std::optional<std::string> cardExpiryDate_;
    std::optional<std::string> changeDateTime_;
    std::optional<std::string> changeFlag_;
    std::optional<std::string> chkd_;
    std::optional<std::string> civilRegistrationNumber_;
    std::optional<std::string> civilRegistrationOffice_;
    std::optional<std::string> deathStatus_;
    std::optional<std::string> englishName1_;
    std::optional<std::string> englishName2_;
    std::optional<std::string> englishName3_;
    std::optional<std::string> englishName4_;
    std::optional<std::string> famno_;
    std::optional<std::string> famsts_;
    std::optional<std::string> passportFileNumber_;
    std::optional<std::string> fatherNationalNumber_;
    std::optional<std::string> motherNationality_;
    std::optional<std::string> motherNationalNumber_;
    std::optional<std::string> motherName_;
    std::optional<std::string> nationality_;
    std::optional<std::string> nationalNumber_;
    std::optional<std::string> passportNumber_;
    std::optional<std::string> passportIssueDate_;
    std::optional<std::string> passportExpiryDate_;
    std::optional<std::string> passportName1_;
    std::optional<std::string> passportName2_;
    std::optional<std::string> passportName3_;
    std::optional<std::string> passportName4_;
    std::optional<std::string> religionNumber_;
    std::optional<std::string> religionArabicName_;
    std::optional<std::string> religionEnglishName_;
    std::optional<std::string> residenceCode_;
    std::optional<std::string> residenceInfo_;
    std::optional<std::string> sex_;
    std::optional<bool> isWanted_;
    // std::optional<BirthGovern> needs the complete type, hence the include; it can hold a
    // BirthGovern despite that class's private default constructor, because std::optional never
    // default-constructs its value.
    std::optional<BirthGovern> birthGovern_;
    std::optional<Office> fileOffice_;
    std::optional<Office> fatherCivilOffice_;
    std::optional<Office> passportOffice_;
    std::optional<SocialStatus> socialStatus_;
    std::optional<std::string> message_;
    std::optional<bool> isSuccess_;
    std::optional<std::vector<std::string>> errors_;
};

}  // namespace tolvarenzo
