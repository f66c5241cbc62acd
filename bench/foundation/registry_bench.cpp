// Cost of registry reads and writes through the helpers (each a transaction of registry.db,
// in WAL), and of deleting a key tree. Runs in foundation_bench's temporary machine root.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/registry_helpers.h"

namespace {

constexpr std::u16string_view kKey = u"SOFTWARE\\Halvorn\\Velmora";

// The value is written before timing and read back under a name in different letter case. With
// four threads each one writes the same 2000, so their order does not matter.
void BM_RegReadQword(benchmark::State& state) {
  RegWriteQword(RegRoot::kLocalMachine, kKey, u"ChannelId", 2000);
  for (auto _ : state) benchmark::DoNotOptimize(RegReadQword(RegRoot::kLocalMachine, kKey, u"channelid", 0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegReadQword)->Threads(1)->Threads(4)->UseRealTime();

void BM_RegReadStringMissingKey(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RegReadString(RegRoot::kCurrentUser, u"Software\\None", u"x", u"d"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegReadStringMissingKey);

void BM_RegWriteQword(benchmark::State& state) {
  // Each thread writes a value of its own, Counter0 to Counter3 with four threads. The single
  // added character is a digit only for thread indexes up to 9.
  const std::u16string name = u"Counter" + std::u16string(1, static_cast<char16_t>(u'0' + state.thread_index()));
  uint64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(RegWriteQword(RegRoot::kLocalMachine, kKey, name, ++i));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegWriteQword)->Threads(1)->Threads(4)->UseRealTime();

void BM_DeleteRegistryTree(benchmark::State& state) {
  for (auto _ : state) {
    // Each deletion consumes the tree, so it is rebuilt before every iteration with the clock
    // stopped. The remainder picks the parent and the quotient the child: i = 27 gives kb\b and i
    // = 99 gives kv\d. Pairs stay distinct up to 676 keys.
    state.PauseTiming();
    for (int i = 0; i < state.range(0); ++i)
      RegWriteString(RegRoot::kCurrentUser, u"Software\\Tree\\k" + std::u16string(1, u'a' + i % 26) + u"\\" +
                                                std::u16string(1, u'a' + i / 26), u"", u"");
    state.ResumeTiming();
    benchmark::DoNotOptimize(DeleteRegistryTree(RegRoot::kCurrentUser, u"Software\\Tree"));
  }
}
BENCHMARK(BM_DeleteRegistryTree)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
