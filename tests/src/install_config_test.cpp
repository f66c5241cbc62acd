// The install-configuration stamp reader on crafted files, and the JSON record's value rules.
#include "platform/ascii_case.h"
#include "src/install_config.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/support/test_root.h"

namespace {

const std::string kProgram(1000, 'P');  // stands for the signed executable

// The unnamed stream is destroyed at the end of its statement, so the bytes are flushed and the
// file is closed before the path goes to the reader. Binary mode keeps NULs and line ends as
// given.
std::filesystem::path WriteFile(const std::string& bytes) {
  const auto path = testing_support::MakeTempDir("stamp") / "VelmoraInstaller.exe";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Overwrites part of the trailer of a stamped image.
std::string Patched(std::string image, std::ptrdiff_t trailer_offset, const std::string& bytes) {
  // The offset counts from the first byte of the trailer and may be negative to reach into the
  // block before it, hence the signed arithmetic. The bytes overwrite the same number of bytes, so
  // the size stays as it was as long as they end within the image.
  const auto at = static_cast<std::ptrdiff_t>(image.size() - kInstallConfigTrailerSize) + trailer_offset;
  image.replace(static_cast<size_t>(at), bytes.size(), bytes);
  return image;
}

TEST(InstallConfigStamp, ReaderAnswersEveryLayoutFault) {
  const std::string json = R"({"channel_id": 80000})";
  const std::string good = kProgram + MakeInstallConfigStamp(json, 2);
  // The 32 digits start 34 bytes before the end, which is trailer offset 6 in a trailer of 40
  // bytes. The lower-case row below writes them back at that offset.
  const std::string md5 = good.substr(good.size() - 34, 32);
  const struct {
    const char* name;
    std::string image;
    InstallJsonRead result;
  } cases[] = {
      {"stamped", good, InstallJsonRead::kOk},
      {"MD5 in lower case", Patched(good, 6, platform::ToAsciiLower(md5)), InstallJsonRead::kOk},
      {"no stamp at all", kProgram, InstallJsonRead::kBadMagic},
      {"wrong magic", Patched(good, 0, "\xF5\x0E"), InstallJsonRead::kBadMagic},
      {"length 0", Patched(good, 2, std::string(4, '\0')), InstallJsonRead::kBadMagic},
      {"length beyond the file", Patched(good, 2, "\xFF\xFF\xFF\x7F"), InstallJsonRead::kNoBlock},
      {"block changed", Patched(good, -3, "X"), InstallJsonRead::kMd5Mismatch},
      {"MD5 field without its NUL", Patched(good, 38, "0"), InstallJsonRead::kMd5Mismatch},
      {"shorter than a trailer", "short", InstallJsonRead::kNoTrailer},
  };
  // Offsets in the rows: magic at 0, length at 2 (four bytes, low byte first), MD5 at 6, its NUL
  // at 38. The block is 21 characters of JSON and 2 of padding, so offset -3 hits the closing
  // brace and not the padding. A length of 0 gets the same answer as a wrong magic.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The marker shows that a failed read leaves the caller's text alone.
    std::string text = "unchanged";
    EXPECT_EQ(ReadInstallJsonBlock(WriteFile(c.image), text), c.result);
    EXPECT_EQ(text, c.result == InstallJsonRead::kOk ? json : "unchanged");
  }
  std::string text;
  EXPECT_EQ(ReadInstallJsonBlock("/nonexistent/VelmoraInstaller.exe", text), InstallJsonRead::kNoSize);
}

TEST(InstallConfigStamp, TextStopsAtTheFirstNulWhileTheMd5CoversThePadding) {
  const std::string image = kProgram + MakeInstallConfigStamp("{}", 6);
  std::string text;
  uint32_t length = 0;
  ASSERT_EQ(ReadInstallJsonBlock(WriteFile(image), text, &length), InstallJsonRead::kOk);
  EXPECT_EQ(text, "{}");
  EXPECT_EQ(length, 8u);
  // Dropping a padding byte from the MD5's view (same text, shorter block) breaks the check.
  std::string shorter = image;
  // The block starts right after the program, so index 1000 + 2 is the first padding byte behind
  // "{}". The length is then lowered from 8 to 7 to match, which leaves the MD5 as the only thing
  // that can fail.
  shorter.erase(kProgram.size() + 2, 1);
  shorter = Patched(shorter, 2, std::string("\x07\0\0\0", 4));
  EXPECT_EQ(ReadInstallJsonBlock(WriteFile(shorter), text), InstallJsonRead::kMd5Mismatch);
}

TEST(InstallConfigJson, ValueKindsAndTheirErrors) {
  const struct {
    const char* json;
    const char* error;  // empty: parses
  } cases[] = {
      {R"({"channel_id": 80000, "create_desktop_link": true})", ""},
      {R"({"channel_id": 80000.9, "install_mode": 2.5})", ""},
      {R"([1, 2])", ""},
      {R"({"install_mode": true})", "type must be number, but is boolean"},
      {R"({"channel_id": "80000"})", "type must be number, but is string"},
      {R"({"client_type": null})", "type must be number, but is null"},
      {R"({"version": 1})", "type must be string, but is number"},
      {R"({"carousel_image_url": "a"})", "type must be array, but is string"},
      {R"({"carousel_image_url": ["a", 1]})", "type must be string, but is number"},
      {R"({"auto_start_market": "1"})", "type must be number, but is string"},
  };
  // Whole and broken numbers both pass, and so does an array in place of the object. A boolean
  // passes for create_desktop_link but not for install_mode.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    InstallConfig config;
    try {
      // Only type_error is caught below, so a row with malformed JSON fails the test instead of
      // counting as an expected error.
      from_json(nlohmann::json::parse(c.json), config);
      EXPECT_STREQ(c.error, "");
    } catch (const nlohmann::json::type_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      // Searching for an empty text succeeds at position 0, so the line above would accept any
      // error for a row that should parse. This check catches that.
      EXPECT_STRNE(c.error, "");
    }
  }
}

TEST(InstallConfigJson, FieldsTakeTheirValues) {
  InstallConfig config;
  from_json(nlohmann::json::parse(R"({"channel_id": 80000.9, "create_desktop_link": false, "show_tray_icon": 7,
      "install_mode": 2.7, "app_id": "com.x", "carousel_image_url": ["u1", "u2"], "auto_authorize": 1,
      "report_info": {"a": 1}})"),
            config);
  // Fractions are cut, not rounded: 80000.9 gives 80000, and 2.7 gives 2 below.
  EXPECT_EQ(config.channel_id, 80000u);
  EXPECT_EQ(config.create_desktop_link, 0);
  // A number is kept as it is and not reduced to 0 or 1.
  EXPECT_EQ(config.show_tray_icon, 7);
  EXPECT_EQ(config.install_mode, 2);
  EXPECT_EQ(config.app_id, "com.x");
  EXPECT_EQ(config.carousel_image_url, (std::vector<std::string>{"u1", "u2"}));
  EXPECT_EQ(config.auto_authorize, 0);  // an option's alone
  // Neither pullup_type nor version is in the JSON, so these are the defaults of a fresh record.
  EXPECT_EQ(config.pullup_type, 1);
  EXPECT_EQ(config.version, "1.0.0.0");
}

}  // namespace
