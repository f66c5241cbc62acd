// Cost of the helpers on the installer's hot paths: a log statement (from many threads), the
// archive digest, and the text and URL helpers on large inputs. Runs in a temporary machine root.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/logger.h"
#include "foundation/md5.h"
#include "foundation/text_convert.h"
#include "foundation/url_query.h"
#include "platform/win_path.h"

namespace {

void BM_LogStatement(benchmark::State& state) {
  // Thread 0 alone starts the logger. The library holds all threads at a barrier on entering the
  // loop, so no statement is timed before Start has returned.
  if (state.thread_index() == 0) Logger::Instance().Start("bench", std::ios::app);
  int64_t i = 0;
  for (auto _ : state) VLOG("[bench] statement {} of thread {}: {}", ++i, state.thread_index(), "some text");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogStatement)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void BM_Md5Hex(benchmark::State& state) {
  const std::string data(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(Md5Hex(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Md5Hex)->Arg(64)->Arg(64 << 10);

void BM_Md5FileHex(benchmark::State& state) {
  const std::u16string path = u"C:\\bench\\archive.7z";
  const auto host = *platform::ToHostPath(path);
  // An output stream does not create missing folders, so the parent must exist before the file is
  // opened.
  std::filesystem::create_directories(host.parent_path());
  {
    // The inner scope closes the stream, so every block is flushed before the first digest reads
    // the file. Arg(256) gives 256 blocks of 1 MiB, 268435456 bytes.
    std::ofstream out(host, std::ios::binary);
    const std::string block(1 << 20, 'z');
    for (int i = 0; i < state.range(0); ++i) out << block;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Md5FileHex(path));
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK(BM_Md5FileHex)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_Utf8ToWide(benchmark::State& state) {
  // The repeated piece mixes one-, three- and four-byte UTF-8 sequences, so the conversion cannot
  // stay on a plain ASCII path.
  std::string text;
  while (text.size() < (1 << 20)) text += "C:\\Program Files\\Velmora \xe6\xb8\xb8\xe6\x88\x8f \xf0\x9f\x98\x80 ";
  for (auto _ : state) benchmark::DoNotOptimize(Utf8ToWide(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToWide);

void BM_ParseUrlQueryMebibyte(benchmark::State& state) {
  // Key names come from the current length modulo 977, so they repeat many times over the
  // mebibyte. The first prefix has 25 characters and gives k25; the next length is 35 and gives
  // k35.
  std::string url = "velmorastore://open?rid=7";
  while (url.size() < (1 << 20)) url += "&k" + std::to_string(url.size() % 977) + "=value";
  for (auto _ : state) benchmark::DoNotOptimize(ParseUrlQuery(url));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(url.size()));
}
BENCHMARK(BM_ParseUrlQueryMebibyte)->Unit(benchmark::kMillisecond);

}  // namespace

// The environment is set before any benchmark runs, with overwriting on, so inherited values
// cannot direct the run elsewhere. The logger is stopped before the temporary tree is removed.
int main(int argc, char** argv) {
  char root[] = "/tmp/velmora-bench-XXXXXX";
  if (!mkdtemp(root)) return 1;
  setenv("VELMORA_MACHINE_ROOT", (std::string(root) + "/machine").c_str(), 1);
  setenv("XDG_STATE_HOME", (std::string(root) + "/xdg").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Logger::Instance().Stop();
  std::filesystem::remove_all(root);
  return 0;
}
