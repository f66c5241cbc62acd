// Per-process test machine roots.
#include "tests/support/test_root.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace testing_support {
namespace {

std::filesystem::path& BaseDir() {
  static std::filesystem::path base = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    return std::filesystem::path(templ);
  }();
  return base;
}

int g_counter = 0;

class RootEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::filesystem::path root = BaseDir() / "machine";
    std::filesystem::create_directories(root);
    setenv("VELMORA_MACHINE_ROOT", root.c_str(), 1);
    // Nothing of a test may reach the host's own state folders.
    setenv("XDG_STATE_HOME", (BaseDir() / "xdg-state").c_str(), 1);
    // Nor the person's desktop: windows go headless or nowhere, unless the test runs its own
    // X server (VELMORA_TEST_X11, set by the tests that start one).
    if (!std::getenv("VELMORA_TEST_X11")) unsetenv("DISPLAY");
  }
  void TearDown() override {
    if (std::getenv("VELMORA_KEEP_TEST_ROOT")) return;
    std::error_code ec;
    std::filesystem::remove_all(BaseDir(), ec);
  }
};

const bool g_registered = [] {
  ::testing::AddGlobalTestEnvironment(new RootEnvironment);
  return true;
}();

}  // namespace

std::filesystem::path TestMachineRoot() { return BaseDir() / "machine"; }

ScopedMachineRoot::ScopedMachineRoot() {
  path_ = BaseDir() / ("machine-" + std::to_string(++g_counter));
  std::filesystem::create_directories(path_);
  if (const char* prev = std::getenv("VELMORA_MACHINE_ROOT")) previous_ = prev;
  setenv("VELMORA_MACHINE_ROOT", path_.c_str(), 1);
}

ScopedMachineRoot::~ScopedMachineRoot() { setenv("VELMORA_MACHINE_ROOT", previous_.c_str(), 1); }

std::filesystem::path MakeTempDir(const std::string& tag) {
  const std::filesystem::path dir = BaseDir() / (tag + "-" + std::to_string(++g_counter));
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path BuildDir() {
  const char* dir = std::getenv("VELMORA_BUILD_DIR");
  return dir ? dir : std::filesystem::current_path();
}

std::filesystem::path SourceDir() {
  const char* dir = std::getenv("VELMORA_SOURCE_DIR");
  return dir ? dir : std::filesystem::current_path();
}

}  // namespace testing_support
