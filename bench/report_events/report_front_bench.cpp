// What an event costs its caller once the report front hands events over directly: the 33
// volatile getters alone, and a whole ReportMgr::Report (getters, the client's parameter map,
// packing, and the insert into the event store with its sync). No report host is configured,
// so uploads fail at once and take no time from the reporting threads.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "foundation/path_manager.h"
#include "platform/machine_root.h"
#include "report_events/init_report.h"
#include "report_events/installer_report_events.h"
#include "report_events/report_mgr.h"
#include "report_events/report_params.h"
#include "tests/support/test_root.h"

namespace {

// Reporting set up once for the process, as start-up does it, and in direct hand-over.
void SetUpReporting() {
  static const bool ready = [] {
    std::ofstream(platform::MachineFile("machine.json"))
        << R"({"opengl": {"vendor": "Mesa", "renderer": "llvmpipe", "version": "4.5 Mesa", "core_profile": "4.5"}})";
    PathManager::Instance().Init(u"Velmora");
    InitReport();
    ReportMgr::GetInstance().Report("bench_warm_up", {});
    while (!ReportMgr::GetInstance().HandsOverDirectly()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }();
  (void)ready;
}

void BM_VolatileGetters(benchmark::State& state) {
  SetUpReporting();
  VolatileParams getters;
  param::InitVolatileParams(getters);
  for (auto _ : state)
    for (const auto& [key, getter] : getters) benchmark::DoNotOptimize(getter());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VolatileGetters)->Unit(benchmark::kMicrosecond);

// Each getter alone, by its place in the table (its key is the label).
void BM_EachGetter(benchmark::State& state) {
  SetUpReporting();
  VolatileParams getters;
  param::InitVolatileParams(getters);
  auto it = getters.begin();
  std::advance(it, state.range(0));
  state.SetLabel(it->first);
  for (auto _ : state) benchmark::DoNotOptimize(it->second());
}
BENCHMARK(BM_EachGetter)->DenseRange(0, 32)->Unit(benchmark::kMicrosecond);

void BM_ReportDirect(benchmark::State& state) {
  SetUpReporting();
  int n = 0;
  for (auto _ : state) ReportInstallerEvent("bench_event", {{"n", std::to_string(n++)}});
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportDirect)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("VELMORA_BUILD_DIR", VELMORA_BUILD_DIR, 0);
  benchmark::Initialize(&argc, argv);
  {
    testing_support::ScopedMachineRoot root;
    benchmark::RunSpecifiedBenchmarks();
    ReportMgr::GetInstance().Uninit();
  }
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(testing_support::TestMachineRoot().parent_path(), ec);
  std::_Exit(0);  // the warm-up thread may still be detached
}
