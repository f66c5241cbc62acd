// Collection and compression of a 200 MiB log folder into the diagnosis package, beside
// `7zz a` of the same folder. Run: build/bin/diagnosis_bench (makes its own machine root).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "diagnosis/diagnosis_collection.h"
#include "foundation/path_manager.h"
#include "platform/win_path.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 20;
constexpr size_t kFileBytes = 10u << 20;  // 20 x 10 MiB

// Log lines of the usual shape: time, ids, function and a message with varying numbers.
void WriteLogFolder(const fs::path& folder) {
  fs::create_directories(folder);
  // The fixed seed gives the same number sequence in every run, so the archive sizes of separate
  // runs can be compared.
  std::mt19937 rng(5);
  const char* functions[] = {"Install::Run", "Download", "OnSliceDone", "WriteRegistry", "Upload"};
  for (int f = 0; f < kFiles; ++f) {
    std::ofstream out(folder / fmt::format("part{:02}.log", f), std::ios::binary);
    size_t written = 0;
    // The size is checked before a line is written, so a file ends with a whole line and may pass
    // the limit by less than one line.
    while (written < kFileBytes) {
      const std::string line =
          fmt::format("[05-17 12:{:02}:{:02}.{:03}] [{}.{}][{}]: slice {} of {} bytes at offset {}, speed {} KiB/s\n",
                      rng() % 60, rng() % 60, rng() % 1000, 4000 + rng() % 8, 4100 + rng() % 32, functions[rng() % 5],
                      rng() % 64, rng() % 4194304, rng(), rng() % 100000);
      out << line;
      written += line.size();
    }
  }
}

struct Setup {
  fs::path root;
  fs::path logs;
  Setup() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/velmora-diagnosis-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    ::setenv("VELMORA_MACHINE_ROOT", (root / "machine").c_str(), 1);
    PathManager::Instance().Init(u"Velmora");
    const fs::path library = *platform::ToHostPath(platform::JoinWindowsPath(
        PathManager::Instance().GetProductTempDir(TempDir::kInstallResources), u"7za.dll"));
    // This overload throws on failure, so a machine without this library stops here instead of
    // timing a collection.
    fs::copy_file("/usr/lib/p7zip/7z.so", library, fs::copy_options::overwrite_existing);
    logs = *platform::ToHostPath(PathManager::Instance().GetKindAppFolder(ProductKind::VelmoraBox)) / "logs";
    WriteLogFolder(logs);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~Setup() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// The folder is built on the first call and shared by both benchmarks, so they compress the same
// files. Both call this before their loops, which keeps the writing of the logs out of the times.
Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void BM_CollectDiagnosis(benchmark::State& state) {
  Setup& setup = TheSetup();
  const std::u16string archive = platform::ToWindowsPath(setup.root / "package.7z");
  for (auto _ : state) {
    if (!CollectDiagnosis(archive, {})) state.SkipWithError("no package");
  }
  state.counters["archive_MiB"] = static_cast<double>(fs::file_size(setup.root / "package.7z")) / (1 << 20);
  // Throughput counts the log bytes read, 20 x 10485760 = 209715200 per iteration, and not the
  // size of the archive.
  state.SetBytesProcessed(state.iterations() * kFiles * kFileBytes);
}
BENCHMARK(BM_CollectDiagnosis)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SevenZipToolOfTheSameFolder(benchmark::State& state) {
  Setup& setup = TheSetup();
  const fs::path archive = setup.root / "tool.7z";
  for (auto _ : state) {
    // The `a` command updates an archive that already exists, so a leftover one would change the
    // work being timed.
    fs::remove(archive);
    const std::string command = "cd '" + setup.logs.string() + "' && 7zz a -bso0 -bsp0 '" + archive.string() + "' . ";
    if (std::system(command.c_str()) != 0) state.SkipWithError("7zz failed");
  }
  state.counters["archive_MiB"] = static_cast<double>(fs::file_size(archive)) / (1 << 20);
  state.SetBytesProcessed(state.iterations() * kFiles * kFileBytes);
}
// The tool runs in a child process, whose processor time is not charged to this thread, so
// wall-clock time is the figure to compare.
BENCHMARK(BM_SevenZipToolOfTheSameFolder)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
