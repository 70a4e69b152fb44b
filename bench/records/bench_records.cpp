// Decoding a full civil-registry reply (57 fields, nested records, Arabic text) from bytes.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tolvarenzo/records/GetCSPDInfoResponse.h"
#include "tolvarenzo/records/ReplyRecord.h"

namespace {

// Reads the whole fixture into memory through rdbuf; a file that cannot be opened gives empty data
// rather than throwing.
tolvarenzo::platform::foundation::Data civilRegistryReply() {
    std::ifstream file(std::string(TOLVARENZO_TEST_DATA_DIR) + "/records/civil_registry_full.json");
    std::ostringstream text;
    text << file.rdbuf();
    return tolvarenzo::platform::foundation::dataFromString(text.str());
}

void BM_DecodeCivilRegistry(benchmark::State& state) {
    const auto bytes = civilRegistryReply();
    // Checked once before timing, so a fixture that does not decode skips the benchmark instead of
    // timing failed decodes.
    if (!tolvarenzo::decodeRecord<tolvarenzo::GetCSPDInfoResponse>(bytes)) {
        state.SkipWithError("fixture does not decode");
        return;
    }
    for (auto _ : state) {
        auto record = tolvarenzo::decodeRecord<tolvarenzo::GetCSPDInfoResponse>(bytes);
        benchmark::DoNotOptimize(record);
    }
    // Gives throughput as iterations times the fixture size, so the result reads as bytes decoded
    // per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeCivilRegistry);

// The JSON parse alone, to tell the parser's share from the record rule's.
void BM_ParseCivilRegistryJson(benchmark::State& state) {
    const auto bytes = civilRegistryReply();
    // A view over the bytes, not a copy; it stays valid because bytes outlives the loop.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (auto _ : state) {
        auto json = tolvarenzo::records::parseJson(text);
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_ParseCivilRegistryJson);

}  // namespace
