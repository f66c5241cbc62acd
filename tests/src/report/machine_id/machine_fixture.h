// A machine whose identifier inputs come from its profile: one wired adapter, one SATA disk, a
// processor brand; each test changes what it is about.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/win_path.h"
#include "src/report/machine_id/seq_id_generator.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_root.h"

namespace testing_support {

inline constexpr char kFixtureMac[] = "02:00:00:00:00:01";        // text 020000000001
inline constexpr char kFixtureCpu[] = "  Fixture CPU @ 3.00GHz";  // its blanks are part of it
// MD5 hex of the fixture's texts.
inline constexpr char kMacHash[] = "65b51c8d827802f3677a8fd881f41edb";
inline constexpr char kDiskHash[] = "49ce18c60614da6f3b381fde48ef1364";  // "SN123ModelX1.0"
inline constexpr char kCpuHash[] = "f049b5e70780e25d07eb3a9ca362d20b";
inline constexpr char kMacAndDiskGuid[] = "3ac0276481748c43d4ce2dfe2d3b82cd";
inline constexpr char kMacAndCpuGuid[] = "57433a77bfa8d92c86c59fcc55d25025";

class MachineIdTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteMachine(true, true); }

  // The fixture machine, with or without its disk identity and processor brand.
  void WriteMachine(bool disk, bool cpu, const std::string& mac = kFixtureMac) const {
    nlohmann::json identity = nullptr;
    if (disk) identity = {{"serial", "SN123"}, {"model", "ModelX"}, {"revision", "1.0"}};
    const nlohmann::json profile = {{"elevated", true},
                                    {"network_adapters", {{{"name", "eth0"}, {"address", mac}, {"type", 6}}}},
                                    {"drives", {{{"letter", "C"}, {"disk", 0}, {"disk_identity", identity}}}},
                                    {"cpu_brand", cpu ? nlohmann::json(kFixtureCpu) : nlohmann::json(nullptr)}};
    std::ofstream(root_.path() / "machine.json") << profile.dump();
  }

  std::filesystem::path ProfileFile() const { return *platform::ToHostPath(ZKMacID::OpenProfileStore().path); }
  void WriteProfileFile(const std::string& text) const {
    std::filesystem::create_directories(ProfileFile().parent_path());
    std::ofstream(ProfileFile(), std::ios::binary) << text;
  }
  std::string ProfileText() const { return ReadFileBytes(ProfileFile()); }
  static std::string Lines(const std::string& guid, const std::string& mac, const std::string& disk,
                           const std::string& cpu) {
    return "[Profile]\r\nconfig1=" + guid + "\r\nconfig2=" + mac + "\r\nconfig3=" + disk + "\r\nconfig4=" + cpu +
           "\r\nconfig5=1\r\n";
  }

  // The GUID one generation puts into a fresh shared area, as hex.
  static std::string Generate() {
    std::array<uint8_t, 32> area{};
    ZKMacID::CSeqIDGenerator().Generate(area);
    std::string hex;
    for (size_t i = 16; i < 32; ++i) {
      static const char digits[] = "0123456789abcdef";
      hex += digits[area[i] >> 4];
      hex += digits[area[i] & 15];
    }
    return hex;
  }

  ScopedMachineRoot root_;
};

}  // namespace testing_support
