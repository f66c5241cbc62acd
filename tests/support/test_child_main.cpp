// A stand-in program for tests of process starts: copied into the sandbox under any Windows file
// name, it does what the JSON file "<its own path>.json" asks (see tests/support/test_child.h).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>


// Finds its job beside the executable that /proc/self/exe names, so whatever the caller put in
// argv[0] does not matter, and then works through the keys in a fixed order down to the exit code.
// Exit codes 120 (own path not found) and 121 (no usable job) mark a failed placement.
int main(int argc, char** argv) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 120;
  std::ifstream in(std::string(self, static_cast<size_t>(n)) + ".json");
  // With exceptions off, a missing or malformed file yields a discarded value, which is not an
  // object and so ends in 121.
  const nlohmann::json job = nlohmann::json::parse(in, nullptr, false);
  if (!job.is_object()) return 121;

  if (job.contains("args_out")) {
    nlohmann::json args = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    std::ofstream(job["args_out"].get<std::string>()) << args.dump();
  }
  if (job.contains("cwd_out")) {
    char cwd[4096];
    std::ofstream(job["cwd_out"].get<std::string>()) << (::getcwd(cwd, sizeof cwd) ? cwd : "");
  }
  if (job.contains("stdout_bytes")) {
    const size_t count = job["stdout_bytes"].get<size_t>();
    std::string text;
    // The letters wrap after z: 28 bytes give a to z, then "ab".
    for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char>('a' + i % 26));
    std::cout << text << std::flush;
  }
  if (job.contains("stderr_text")) std::cerr << job["stderr_text"].get<std::string>() << std::flush;
  if (job.contains("sleep_ms")) {
    const long ms = job["sleep_ms"].get<long>();
    if (ms < 0) {
      while (true) ::pause();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  if (job.contains("signal")) ::raise(job["signal"].get<int>());
  return job.value("exit", 0);
}
