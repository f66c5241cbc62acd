// The cost of the installer's signature check: reading and hashing the held file through its
// descriptor, for installer-sized programs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/held_file.h"
#include "foundation/code_signature.h"

namespace {

// Key generation, signing and writing the file happen once per run, outside the timed loop. Only
// verification through the already open file is measured.
void BM_VerifyProgramSignature(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  std::string program(size, '\0');
  // The shifted term changes the pattern every 4096 bytes; without it each 4 KiB block would be
  // identical. Byte 0 is 0, while byte 4096 is 1.
  for (size_t i = 0; i < size; ++i) program[i] = static_cast<char>(i * 131 + (i >> 12));
  const auto key = *GenerateSigningKey();
  const std::string signed_bytes = *SignProgram(program, key.first, nullptr);
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("velmora_sign_bench_" + std::to_string(::getpid()));
  // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
  // closed before it is opened for checking.
  std::ofstream(file, std::ios::binary) << signed_bytes;
  auto held = platform::HeldFile::Open(file);
  const std::vector<std::string> trusted{key.second};
  for (auto _ : state) {
    if (VerifyProgramSignature(*held, trusted) != SignatureCheck::kTrusted) state.SkipWithError("not trusted");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
  std::filesystem::remove(file);
}
BENCHMARK(BM_VerifyProgramSignature)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
