// Every test process runs in a machine root of its own, made in a temporary folder before the
// first test and removed after the last (kept when VELMORA_KEEP_TEST_ROOT is set).
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// The machine root of this test process.
std::filesystem::path TestMachineRoot();

// Switches the process to a brand-new machine root for the lifetime of the object.
class ScopedMachineRoot {
 public:
  ScopedMachineRoot();
  ~ScopedMachineRoot();
  ScopedMachineRoot(const ScopedMachineRoot&) = delete;
  ScopedMachineRoot& operator=(const ScopedMachineRoot&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string previous_;
};

// A fresh empty temporary folder (removed with the process's machine root).
std::filesystem::path MakeTempDir(const std::string& tag);

// Build and source folders, for tests that run the project's programs and scripts.
std::filesystem::path BuildDir();
std::filesystem::path SourceDir();

}  // namespace testing_support
