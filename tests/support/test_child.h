// Placing the test stand-in program (velmora_test_child) into the sandbox under a Windows file
// name, with the job it is to do when started.
//
// Job keys (all optional, done in this order): "args_out" (host file: argv after argv[0] as a JSON
// array), "cwd_out" (host file: its working folder), "stdout_bytes" (that many letters a-z on
// standard output), "stderr_text" (on standard error), "sleep_ms" (-1: until killed), "signal" (raised),
// "exit" (its exit code, default 0).
#pragma once

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/support/test_root.h"

namespace testing_support {

// Copies the program to `host_file` (with the run bit) and writes its job beside it. A copy still
// running from an earlier placement keeps its own file: the new one is renamed over it.
inline void PlaceTestChild(const std::filesystem::path& host_file, const nlohmann::json& job) {
  std::filesystem::create_directories(host_file.parent_path());
  const std::filesystem::path fresh = host_file.string() + ".new";
  std::filesystem::copy_file(BuildDir() / "bin" / "velmora_test_child", fresh,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(fresh, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  std::filesystem::rename(fresh, host_file);
  std::ofstream(host_file.string() + ".json") << job.dump();
}

}  // namespace testing_support
