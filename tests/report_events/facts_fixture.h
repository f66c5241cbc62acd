// A fresh machine root per test for the machine-fact detectors: its machine.json, fixture files
// below it (fake /sys and /proc trees) and trust in the build's own code signer.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/path_manager.h"
#include "tests/support/test_root.h"

namespace testing_support {

class FactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<ScopedMachineRoot>();
    PathManager::Instance().Init(u"Velmora");
  }
  void TearDown() override {
    ::unsetenv("VELMORA_TRUSTED_SIGNERS");
    root_.reset();
  }

  const std::filesystem::path& root() const { return root_->path(); }
  void WriteProfile(const nlohmann::json& profile) const { std::ofstream(root() / "machine.json") << profile.dump(); }
  // A file below the machine root, its folders made.
  void WriteFile(const std::filesystem::path& relative, const std::string& text) const {
    std::filesystem::create_directories((root() / relative).parent_path());
    std::ofstream(root() / relative, std::ios::binary) << text;
  }
  // The programs and libraries that the build signed count as trusted.
  static void TrustBuildSigner() {
    ::setenv("VELMORA_TRUSTED_SIGNERS", (BuildDir() / "build-signer/signer.pub").c_str(), 1);
  }

 private:
  std::unique_ptr<ScopedMachineRoot> root_;
};

}  // namespace testing_support
