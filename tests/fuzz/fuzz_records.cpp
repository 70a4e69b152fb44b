// Feeds arbitrary reply bodies to every record reader. A reader must never crash, and any
// record it gives must write JSON that reads back to the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/CloseJourneyResponse.h"
#include "records/IdDocumentVerificationResponse.h"
#include "records/ProcessDocumentVerificationResponse.h"
#include "records/SubscriptionResponse.h"
#include "records/TolvarenzoAPIFailed.h"
#include "records/UploadImageResponse.h"
#include "tolvarenzo/records/GetCSPDInfoResponse.h"
#include "tolvarenzo/records/GetNationalities.h"
#include "tolvarenzo/records/ImageMatchingResponse.h"
#include "tolvarenzo/records/ReplyRecord.h"
#include "tolvarenzo/records/TolvarenzoScreeningResponse.h"

namespace {

using namespace tolvarenzo;

// Round-trip check for one record type: input the reader rejects is ignored, and an accepted
// record must read back from its own JSON and write the same JSON again.
template <class R>
void check(const nlohmann::json& json) {
    const auto record = R::fromJson(json);
    if (!record) {
        return;
    }
    const auto written = record->toJson();
    const auto again = R::fromJson(written);
    // The second write is compared with the first, not with the fuzz input, so fields a reader
    // drops or reshapes are not failures; abort makes the fuzzer report the input.
    if (!again || again->toJson() != written) {
        std::abort();
    }
}

}  // namespace

// Entry point called for each input: bytes that are not JSON return at once, and the same parsed
// value then goes to every reader in turn.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json =
        records::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!json) {
        return 0;
    }
    check<SubscriptionResponse>(*json);
    check<CloseJourneyResponse>(*json);
    check<TolvarenzoScreeningResponse>(*json);
    check<ImageMatchingResponse>(*json);
    check<UploadImageResponse>(*json);
    check<IdDocumentVerificationResponse>(*json);
    check<ProcessDocumentVerificationResponse>(*json);
    check<TolvarenzoAPIFailed>(*json);
    check<GetCSPDInfoResponse>(*json);
    check<GetNationalities>(*json);
    check<Nationality>(*json);
    check<NationalityIDType>(*json);
    return 0;
}
