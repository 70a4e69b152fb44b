/*
 * Collects the requests sent while a RequestCapture is alive. Each capture registers its own
 * record in one process-wide registry, and recordSentRequest appends a copy of each request to
 * every registered record. The destructor unregisters the record, so a capture sees only requests
 * sent during its lifetime.
 */
#include "tolvarenzo/platform/net/RequestCapture.h"

#include <algorithm>
#include <mutex>

#include "RequestCaptureHook.h"

namespace tolvarenzo::platform::net {

struct RequestCapture::Record {
    std::mutex mutex;
    std::vector<SentRequest> requests;
};

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<RequestCapture::Record>> records;
};

Registry& registry() {
    // A function-local static, built on first use and shared by every capture.
    static Registry r;
    return r;
}

}  // namespace

RequestCapture::RequestCapture() : record_(std::make_shared<Record>()) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.records.push_back(record_);
}

RequestCapture::~RequestCapture() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase(r.records, record_);
}

std::vector<SentRequest> RequestCapture::requests() const {
    std::lock_guard lock(record_->mutex);
    return record_->requests;
}

void recordSentRequest(const URLRequest& request, const std::optional<foundation::Data>& body) {
    auto& r = registry();
    // The registry lock is held while each record's lock is taken; requests() takes only the
    // record lock, so the two locks are never taken in opposite order.
    std::lock_guard lock(r.mutex);
    for (const auto& record : r.records) {
        std::lock_guard recordLock(record->mutex);
        record->requests.push_back(SentRequest{request, body});
    }
}

}  // namespace tolvarenzo::platform::net
