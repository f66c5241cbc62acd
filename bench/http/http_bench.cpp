// Download throughput and peak memory of the request helpers against velmora-devserver on
// loopback (HTTPS): a sparse file fetched by libcurl and by the WinHTTP client into a target.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/win_path.h"
#include "src/common/http_request.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Reads the kernel's high-water mark for this process. The six characters of the label are
// skipped, and stoul passes over the blanks and stops at the unit. The result is 0 when the line
// is absent.
size_t PeakResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

// One server for the whole run, in a temporary machine root that goes with it.
class Server {
 public:
  // The constructor returns only once the port file exists and has been parsed, so Url is usable
  // on any constructed server.
  Server() {
    std::string templ = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    dir_ = ::mkdtemp(templ.data());
    setenv("VELMORA_MACHINE_ROOT", (dir_ / "machine").c_str(), 1);
    fs::create_directories(dir_ / "machine");
    fs::create_directories(dir_ / "files");
    std::ofstream(dir_ / "files" / "big.bin");
    // Growing the empty file with a resize leaves a hole that reads as zeros, so 256 MiB are
    // served without being written first.
    fs::resize_file(dir_ / "files" / "big.bin", kSize);
    std::string bin = VELMORA_DEVSERVER;
    std::vector<std::string> args = {bin, "--machine-root", (dir_ / "machine").string(), "--files",
                                     (dir_ / "files").string(), "--port-file", (dir_ / "ports.json").string()};
    std::vector<char*> argv;
    // These pointers refer to the strings held in args, so args must stay unchanged until the
    // spawn. The list must end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Passing environ hands the child the machine root set above.
    posix_spawn(&pid_, bin.c_str(), nullptr, nullptr, argv.data(), environ);
    while (!fs::exists(dir_ / "ports.json")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fs::create_directories(*platform::ToHostPath(u"C:\\bench"));
    std::ifstream in(dir_ / "ports.json");
    port_ = nlohmann::json::parse(in)["https_port"].get<int>();
  }
  // Waiting for the child after the signal ensures that it has ended before its folder is removed,
  // and leaves no zombie process.
  ~Server() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/files/big.bin"; }

  static constexpr uint64_t kSize = uint64_t{256} << 20;

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

Server& TheServer() {
  static Server server;
  return server;
}

template <HttpResponse (*Get)(const std::string&, const std::u16string&)>
void BM_Download(benchmark::State& state) {
  Server& server = TheServer();
  // Taken after the server is up, so set-up memory is not counted as growth. The peak never falls
  // within a process, so a later benchmark shows growth only where it exceeds everything before
  // it.
  const size_t peak_before = PeakResidentKiB();
  for (auto _ : state) {
    const HttpResponse r = Get(server.Url(), u"C:\\bench\\big.bin");
    if (!r.Succeeded()) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Server::kSize));
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(PeakResidentKiB() - peak_before) / 1024.0;
}

// The template parameter needs a function of exactly this two-argument type. These wrappers give
// both clients that shape, with a null third argument for WinHTTP.
HttpResponse Curl(const std::string& url, const std::u16string& target) { return CurlDownload(url, target); }
HttpResponse WinHttp(const std::string& url, const std::u16string& target) {
  return WinHttpDownload(url, target, nullptr);
}

BENCHMARK(BM_Download<Curl>)->Name("CurlDownload/256MiB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download<WinHttp>)->Name("WinHttpDownload/256MiB")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
