// The reporting client's cost: events packed per second on one core (codec, gzip, AES, frame),
// whole upload round trips per second to velmora-collector on loopback (connect, send, the
// collector's decrypt, decode and answer, the client's verdict), PharilClient::Report calls per
// second from 8 threads with the transport and its store running, the delay from Report to the
// collector's line, and how long Stop takes while an upload hangs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/win_path.h"
#include "src/report/pharil_client.h"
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

// The client as the installer starts it: the product's key, its own store, the default waits.
void StartClient(const char* app_key, int32_t uninit_wait_ms = 1000) {
  PharilConfig config;
  config.app_key = app_key;
  config.db_folder = "C:\\bench-store";
  config.uninit_wait_ms = uninit_wait_ms;
  std::filesystem::create_directories(*platform::ToHostPath(u"C:\\bench-store"));
  PharilClient::InitSDK(config);
}

void BM_ReportFromThreads(benchmark::State& state) {
  if (state.thread_index() == 0) StartClient("BENCHREPORTKEY01");
  const auto params = TypicalParams();
  for (auto _ : state) PharilClient::Report("installer_step", params);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) PharilClient::UninitSDK();
}
BENCHMARK(BM_ReportFromThreads)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Report, then wait for the collector to log the event (the transport takes new events in
// every 300 ms, so most of the delay is that pause). A collector of its own keeps the event
// file that the wait reads short.
void BM_ReportToCollectorLine(benchmark::State& state) {
  testing_support::Collector collector;
  StartClient("BENCHDELAYKEY001");
  auto params = TypicalParams();
  int n = 0;
  for (auto _ : state) {
    params["n"] = "delay-" + std::to_string(n++);
    PharilClient::Report("installer_step", params);
    collector.WaitForLines(static_cast<size_t>(n));
  }
  PharilClient::UninitSDK();
}
BENCHMARK(BM_ReportToCollectorLine)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);

// Stop with its wait at 1000 ms while the one upload under way gets no answer.
void BM_StopWithAHangingUpload(benchmark::State& state) {
  testing_support::CollectorOptions options;
  options.faults = {{{"fault", "silent"}}};
  testing_support::Collector collector(options);
  size_t reported = 0;
  for (auto _ : state) {
    state.PauseTiming();
    StartClient("BENCHHANGKEY0001", 1000);
    PharilClient::Report("installer_step", TypicalParams());
    collector.WaitForLines(++reported);
    state.ResumeTiming();
    PharilClient::UninitSDK();
  }
}
BENCHMARK(BM_StopWithAHangingUpload)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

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
