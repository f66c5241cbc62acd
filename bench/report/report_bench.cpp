// The reporting client's cost: events packed per second on one core (codec, gzip, AES, frame),
// and whole upload round trips per second to velmora-collector on loopback (connect, send,
// the collector's decrypt, decode and answer, the client's verdict).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "src/report/pharil_request.h"
#include "src/report/request_packing.h"
#include "tests/src/report/support/collector.h"
#include "tests/src/report/support/report_client_setup.h"
#include "tests/support/test_root.h"

namespace {

// An event the size of the installer's: 40 parameters of common and volatile kinds.
std::map<std::string, std::string> TypicalParams() {
  std::map<std::string, std::string> params;
  for (int i = 0; i < 40; ++i)
    params["param_" + std::to_string(i)] = "value " + std::to_string(i * 7919) + (i % 3 ? " x=y&z" : "");
  params["event_time"] = "1714972089010";
  params["log_id"] = "0F8E2D41-93A7-4C1B-B5E6-1A2B3C4D5E6F";
  return params;
}

void BM_PackEvent(benchmark::State& state) {
  const auto params = TypicalParams();
  std::string payload;
  for (auto _ : state) {
    if (!PackRequestBytes("installer_step", params, &payload)) state.SkipWithError("packing failed");
    benchmark::DoNotOptimize(payload);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["frame_bytes"] = static_cast<double>(payload.size());
}
BENCHMARK(BM_PackEvent);

void BM_RoundTripToCollector(benchmark::State& state) {
  const auto request = MakePharilRequest("installer_step", TypicalParams());
  for (auto _ : state)
    if (!request->Attempt()) state.SkipWithError("an upload failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTripToCollector)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("VELMORA_BUILD_DIR", VELMORA_BUILD_DIR, 0);
  benchmark::Initialize(&argc, argv);
  {
    // The collector comes first: the process's session key is wrapped under its public key.
    testing_support::ScopedMachineRoot root;
    testing_support::Collector collector;
    testing_support::ConfigureReportClient();
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(testing_support::TestMachineRoot().parent_path(), ec);
  return 0;
}
