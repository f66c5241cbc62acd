// The downloader against the local service's fault switches over HTTPS: each fault ends in its
// result, and never in success with wrong bytes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/win_path.h"
#include "slicedl/downloader.h"
#include "slicedl/file_hash.h"
#include "tests/slicedl/support/test_files.h"
#include "tests/support/devserver.h"
#include "tests/support/test_root.h"

namespace {

using slicedl::Result;
using slicedl_test::Host;

std::string WindowsPathOf(const std::filesystem::path& host) {
  return slicedl::WideToUtf8(platform::ToWindowsPath(host));
}

TEST(DevServerFaults, EachFaultEndsInItsResult) {
  const int64_t size = 300007;
  testing_support::DevServerOptions options;
  options.files = testing_support::MakeTempDir("files");
  const auto source = options.files / "f.bin";
  slicedl_test::WriteRandomFile(source, size, 41);
  std::string md5;
  ASSERT_EQ(slicedl::GetFileMD5(WindowsPathOf(source), nullptr, md5), slicedl::SUCCESSED);
  testing_support::DevServer server(options);

  using nlohmann::json;
  const struct {
    const char* name;
    json rule;
    Result expected;
    bool with_hash;
  } cases[] = {
      {"no fault", json::object(), slicedl::SUCCESSED, true},
      // The server stops honouring Range: one whole-file connection, bytes intact.
      {"range ignored", {{"ignore_range", true}}, slicedl::SUCCESSED, true},
      {"cut connection", {{"method", "GET"}, {"cut_after", 20000}}, slicedl::SLICE_DOWNLOAD_FAILED, false},
      {"wrong bytes", {{"corrupt_at", 123456}}, slicedl::HASH_VERIFY_NOT_PASS, true},
      {"404 on HEAD", {{"method", "HEAD"}, {"status", 404}}, slicedl::FETCH_FILE_INFO_FAILED, false},
      {"error page on GET", {{"method", "GET"}, {"status", 500}, {"body", "error page"}},
       slicedl::SLICE_DOWNLOAD_FAILED, false},
      {"stalled body under a low-speed limit", {{"method", "GET"}, {"stall_after", 1000}},
       slicedl::SLICE_DOWNLOAD_FAILED, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json rule = c.rule;
    rule["path"] = "/files/f.bin";
    server.SetFaults(json::array({rule}));
    slicedl::Downloader d;
    d.setThreadNumber(4);
    d.setOptions([&](slicedl::Options& o) {
      o.slice_policy = slicedl::FIXED_NUM;
      o.slice_policy_value = 4;
      o.ca_file = WindowsPathOf(server.ca_file());
      o.min_speed = 1000;
      o.min_speed_duration = 1;
      if (c.with_hash) o.hash_value = md5;
    });
    const std::string target = fmt::format("C:\\dev\\{}.bin", n++);
    EXPECT_EQ(d.start(server.HttpsUrl("/files/f.bin"), target, nullptr, nullptr, nullptr).get(), c.expected);
    if (c.expected == slicedl::SUCCESSED) {
      EXPECT_TRUE(slicedl_test::SameFiles(Host(target), source));
    } else {
      EXPECT_FALSE(std::filesystem::exists(Host(target)));
    }
    if (std::filesystem::exists(Host(target + ".slicedl"))) {
      EXPECT_EQ(slicedl_test::ReadText(Host(target + ".slicedl")).find("error page"), std::string::npos);
    }
  }

  // Size 0 from the server: an empty target and no side files.
  server.SetFaults(json::array({{{"path", "/files/f.bin"}, {"head_zero_length", true}}}));
  slicedl::Downloader d;
  d.setOptions([&](slicedl::Options& o) { o.ca_file = WindowsPathOf(server.ca_file()); });
  EXPECT_EQ(d.start(server.HttpsUrl("/files/f.bin"), "C:\\dev\\zero.bin", nullptr, nullptr, nullptr).get(),
            slicedl::SUCCESSED);
  EXPECT_EQ(std::filesystem::file_size(Host("C:\\dev\\zero.bin")), 0u);
  EXPECT_FALSE(std::filesystem::exists(Host("C:\\dev\\zero.bin.slicedl")));
}

TEST(DevServerFaults, AFileOfUnknownSizeIsOnlyClearWithAHash) {
  const int64_t size = 200003;
  testing_support::DevServerOptions options;
  options.files = testing_support::MakeTempDir("files");
  const auto source = options.files / "f.bin";
  slicedl_test::WriteRandomFile(source, size, 43);
  std::string md5;
  ASSERT_EQ(slicedl::GetFileMD5(WindowsPathOf(source), nullptr, md5), slicedl::SUCCESSED);
  testing_support::DevServer server(options);
  server.SetFaults(nlohmann::json::array({{{"path", "/files/f.bin"}, {"chunked", true}}}));
  for (const bool with_hash : {false, true}) {
    SCOPED_TRACE(with_hash);
    slicedl::Downloader d;
    d.setThreadNumber(4);
    d.setOptions([&](slicedl::Options& o) {
      o.ca_file = WindowsPathOf(server.ca_file());
      if (with_hash) o.hash_value = md5;
    });
    const std::string target = with_hash ? "C:\\dev\\hashed.bin" : "C:\\dev\\unclear.bin";
    // No Content-Length: one open-ended slice; only a hash can say the bytes are all there.
    EXPECT_EQ(d.start(server.HttpsUrl("/files/f.bin"), target, nullptr, nullptr, nullptr).get(),
              with_hash ? slicedl::SUCCESSED : slicedl::NOT_CLEARLY_RESULT);
    if (with_hash) {
      EXPECT_TRUE(slicedl_test::SameFiles(Host(target), source));
    } else {
      EXPECT_FALSE(std::filesystem::exists(Host(target)));
    }
  }
}

}  // namespace
