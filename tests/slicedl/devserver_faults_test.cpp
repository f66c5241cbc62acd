// The downloader against the local service's fault switches over HTTPS: each fault ends in its
// result, never in success with wrong bytes, and never touches more than its own files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/win_path.h"
#include "slicedl/downloader.h"
#include "slicedl/file_hash.h"
#include "slicedl/index_file.h"
#include "slicedl/slice_manager.h"
#include "tests/slicedl/support/test_files.h"
#include "tests/slicedl/support/tool_process.h"
#include "tests/support/devserver.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using slicedl::Result;
using slicedl_test::Host;

constexpr int64_t kSize = 300007;

std::string WindowsPathOf(const fs::path& host) { return slicedl::WideToUtf8(platform::ToWindowsPath(host)); }

std::string Md5Of(const fs::path& file) {
  std::string md5;
  EXPECT_EQ(slicedl::GetFileMD5(WindowsPathOf(file), nullptr, md5), slicedl::SUCCESSED);
  return md5;
}

// What a case works with: the server, the bytes it serves, and the case's own target.
struct Ctx {
  testing_support::DevServer& server;
  fs::path source;
  std::string md5;     // of source
  std::string url;
  std::string target;  // a Windows path in a folder of its own
  std::function<void(slicedl::Options&)> options;  // the table's options with the case's own
  std::shared_ptr<std::string> log = std::make_shared<std::string>();  // the downloaders' texts
};

// Waits for a condition that the download makes true; false when it never did.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

Result Finish(slicedl::Downloader& d, const std::shared_future<Result>& future) {
  if (future.wait_for(120s) != std::future_status::ready) {
    ADD_FAILURE() << "the download did not end";
    d.stop();
  }
  return future.get();
}

void Configure(slicedl::Downloader& d, const Ctx& ctx) {
  d.setThreadNumber(4);
  d.setOptions(ctx.options);
}

Result Download(const Ctx& ctx, slicedl::ProgressFunctor progress = nullptr) {
  slicedl::Downloader d;
  Configure(d, ctx);
  return Finish(d, d.start(ctx.url, ctx.target, nullptr, std::move(progress), nullptr));
}

// Bytes the index of a target records as written; -1 without an index.
int64_t Kept(const std::string& target) {
  const fs::path index = Host(slicedl::SliceManager::indexFilePath(target));
  if (!fs::exists(index)) return -1;
  slicedl::IndexRecord record;
  std::string error;
  if (slicedl::ParseIndex(slicedl_test::ReadText(index), record, error) != slicedl::IndexParse::kOk) return -1;
  int64_t kept = 0;
  for (const auto& s : record.slices) kept += s.capacity;
  return kept;
}

std::vector<json> Gets(const testing_support::DevServer& server) {
  std::vector<json> gets;
  for (const json& r : server.Requests())
    if (r["method"] == "GET") gets.push_back(r);
  return gets;
}

// What stands at a path: nothing, a link (and where to), a folder, or a file's bytes.
std::string Describe(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return "<absent>";
  if (fs::is_symlink(status)) return "<link to " + fs::read_symlink(path).string() + ">";
  if (fs::is_directory(status)) return "<folder>";
  const std::string bytes = slicedl_test::ReadText(path);
  return fmt::format("<file of {} bytes, {:x}>", bytes.size(), std::hash<std::string>{}(bytes));
}

// A mount namespace of its own with a small tmpfs in it: how a full disk is made here.
bool CanMountSmallDisk() {
  const fs::path dir = testing_support::MakeTempDir("probe-mount");
  return slicedl_test::WaitProgram(slicedl_test::SpawnProgram(
             {"/usr/bin/unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs -o size=4k tmpfs \"$0\"", dir.string()})) ==
         0;
}

int Failures() { return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); }

struct Case {
  const char* name;
  json rules = json::array();  // fault rules; "path" defaults to the file's own
  Result expected = slicedl::SUCCESSED;
  bool with_hash = true;
  std::function<void(slicedl::Options&)> options = nullptr;  // on top of the table's
  std::function<void(Ctx&)> prepare = nullptr;               // before the run
  std::function<Result(Ctx&)> run = nullptr;                 // instead of one download
  std::function<void(Ctx&)> check = nullptr;                 // besides the checks every case gets
  const char* path = "/files/f.bin";
  bool needs_small_disk = false;
};

TEST(DevServerFaults, EachFaultEndsInItsResult) {
  testing_support::DevServerOptions server_options;
  server_options.files = testing_support::MakeTempDir("files");
  const fs::path source = server_options.files / "f.bin";
  slicedl_test::WriteRandomFile(source, kSize, 41);
  const fs::path empty = server_options.files / "empty.bin";
  slicedl_test::WriteRandomFile(empty, 0);
  const std::string md5 = Md5Of(source);
  testing_support::DevServer server(server_options);

  // An earlier, different file at the target: what a failure must leave alone.
  const auto plant_old_target = [](Ctx& ctx) {
    fs::create_directories(Host(ctx.target).parent_path());
    std::ofstream(Host(ctx.target), std::ios::binary) << "an earlier file";
  };
  // Under this rule a slice that receives less than 1000 bytes a second for a second fails.
  const auto stall_rule = [](slicedl::Options& o) {
    o.min_speed = 1000;
    o.min_speed_duration = 1;
  };
  const auto no_get = [](Ctx& ctx) { EXPECT_TRUE(Gets(ctx.server).empty()); };
  const auto no_request = [](Ctx& ctx) { EXPECT_TRUE(ctx.server.Requests().empty()); };
  const auto nothing_beside = [](Ctx& ctx) {
    EXPECT_FALSE(fs::exists(Host(ctx.target + ".slicedl")));
    EXPECT_FALSE(fs::exists(Host(slicedl::SliceManager::indexFilePath(ctx.target))));
  };

  const Case cases[] = {
      {.name = "no fault"},
      // The server stops honouring Range: one whole-file connection, bytes intact.
      {.name = "range ignored", .rules = {{{"ignore_range", true}}}},
      {.name = "cut connection", .rules = {{{"method", "GET"}, {"cut_after", 20000}}},
       .expected = slicedl::SLICE_DOWNLOAD_FAILED, .with_hash = false},
      {.name = "wrong bytes", .rules = {{{"corrupt_at", 123456}}}, .expected = slicedl::HASH_VERIFY_NOT_PASS},
      {.name = "404 on HEAD", .rules = {{{"method", "HEAD"}, {"status", 404}}},
       .expected = slicedl::FETCH_FILE_INFO_FAILED, .with_hash = false},
      {.name = "error page on GET", .rules = {{{"method", "GET"}, {"status", 500}, {"body", "error page"}}},
       .expected = slicedl::SLICE_DOWNLOAD_FAILED, .with_hash = false},
      {.name = "stalled body under a low-speed limit", .rules = {{{"method", "GET"}, {"stall_after", 1000}}},
       .expected = slicedl::SLICE_DOWNLOAD_FAILED, .with_hash = false, .options = stall_rule},

      // A size request that is never answered ends by the slices' stall rule, or else by its
      // total bound.
      {.name = "HEAD never answered, under the stall rule", .rules = {{{"method", "HEAD"}, {"hang", true}}},
       .expected = slicedl::FETCH_FILE_INFO_FAILED, .with_hash = false, .options = stall_rule},
      {.name = "HEAD never answered, without a stall rule", .rules = {{{"method", "HEAD"}, {"hang", true}}},
       .expected = slicedl::FETCH_FILE_INFO_FAILED, .with_hash = false,
       .options = [](slicedl::Options& o) { o.file_info_timeout_ms = 1000; }},

      // Size 0 from a HEAD is confirmed by a GET; an empty file is checked and moved like any.
      {.name = "HEAD announces size 0, the GET sends the file", .rules = {{{"method", "HEAD"}, {"head_zero_length", true}}},
       .prepare = plant_old_target},
      {.name = "an empty file against another file's hash", .expected = slicedl::HASH_VERIFY_NOT_PASS,
       .prepare = plant_old_target, .check = nothing_beside, .path = "/files/empty.bin"},
      {.name = "an empty file", .with_hash = false,
       .prepare = [&](Ctx& ctx) {
         plant_old_target(ctx);
         ctx.source = empty;
       },
       .check = nothing_beside, .path = "/files/empty.bin"},

      // Half a download of an earlier file of the same size, recorded with that file's ETag.
      {.name = "the file changed between runs, keeping its size",
       .prepare = [&](Ctx& ctx) {
         const int64_t half = kSize / 2;
         fs::create_directories(Host(ctx.target).parent_path());
         slicedl_test::WriteRandomFile(Host(ctx.target + ".slicedl"), kSize, 77);
         slicedl::IndexRecord record;
         record.file_size = kSize;
         record.url = ctx.url;
         record.target_tmp_file_path = ctx.target + ".slicedl";
         record.slices = {{1, 0, half - 1, half}, {2, half, kSize - 1, 0}};
         record.validator_etag = "\"an-earlier-file\"";
         std::ofstream(Host(slicedl::SliceManager::indexFilePath(ctx.target)), std::ios::binary)
             << slicedl::SerializeIndex(record);
       },
       .check = [](Ctx& ctx) {
         int64_t fetched = 0;
         for (const json& get : Gets(ctx.server)) fetched += get["bytes_sent"].get<int64_t>();
         EXPECT_EQ(fetched, kSize);  // started afresh
       }},
      // The HEAD saw a validator that the file no longer has: every slice's If-Range names it,
      // so the server answers the whole file and no range of the newer file is mixed in.
      {.name = "If-Range goes with every slice",
       .rules = {{{"method", "HEAD"}, {"headers", {{"ETag", "\"seen-by-the-head\""}}}}},
       .check = [](Ctx& ctx) {
         const auto gets = Gets(ctx.server);
         ASSERT_FALSE(gets.empty());
         for (const json& get : gets) EXPECT_EQ(get["headers"].value("If-Range", ""), "\"seen-by-the-head\"");
         EXPECT_EQ(gets.front()["status"], 200);
       }},

      // Two runs on one target: the second is refused, whether in this process or by the tool,
      // and the first ends with checked bytes.
      {.name = "a second run on a target being downloaded", .rules = {{{"method", "GET"}, {"rate", 20000}}},
       .run = [](Ctx& ctx) {
         slicedl::Downloader first;
         Configure(first, ctx);
         std::atomic<long long> done{0};
         auto future = first.start(ctx.url, ctx.target, nullptr, [&](long long, long long n) { done = n; }, nullptr);
         EXPECT_TRUE(WaitUntil([&] { return done.load() > 0; }));
         slicedl::Downloader second;
         Configure(second, ctx);
         EXPECT_EQ(Finish(second, second.start(ctx.url, ctx.target, nullptr, nullptr, nullptr)),
                   slicedl::ALREADY_DOWNLOADING);
         EXPECT_EQ(slicedl_test::WaitProgram(slicedl_test::SpawnProgram(
                       {slicedl_test::SlicedlGet(), ctx.url, Host(ctx.target).string(), "--ca-file",
                        ctx.server.ca_file().string()})),
                   slicedl::ALREADY_DOWNLOADING);
         return Finish(first, future);
       }},

      // The headers of a redirect are not the file's: its Content-Length (the length of its own
      // body) and its Accept-Ranges stay with it.
      {.name = "a redirect's Content-Length before a file of unknown size",
       .rules = {{{"path", "/files/moved"}, {"status", 302}, {"location", "/files/f.bin"},
                  {"headers", {{"Accept-Ranges", "none"}}}},
                 {{"method", "HEAD"}, {"chunked", true}}},
       .path = "/files/moved"},
      {.name = "a redirect's Accept-Ranges",
       .rules = {{{"path", "/files/moved"}, {"status", 302}, {"location", "/files/f.bin"},
                  {"headers", {{"Accept-Ranges", "none"}}}}},
       .check = [](Ctx& ctx) {
         size_t ranged = 0;
         for (const json& get : Gets(ctx.server)) ranged += get["path"] == "/files/f.bin" && get.contains("range");
         EXPECT_EQ(ranged, 4u);
       },
       .path = "/files/moved"},

      // A disk too small for the file: found at once, before any byte is fetched, and nothing
      // is left on it.
      {.name = "a disk too small for the file", .expected = slicedl::CREATE_TARGET_FILE_FAILED,
       .run = [](Ctx& ctx) {
         const fs::path disk = testing_support::MakeTempDir("small-disk");
         const fs::path listing = disk.string() + ".listing";
         const char* script =
             "mount -t tmpfs -o size=256k tmpfs \"$0\" || exit 99; \"$1\" \"$2\" \"$0/f.bin\" --ca-file \"$3\"; "
             "rc=$?; ls -A \"$0\" > \"$4\"; exit $rc";
         const int rc = slicedl_test::WaitProgram(slicedl_test::SpawnProgram(
             {"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, disk.string(), slicedl_test::SlicedlGet(), ctx.url,
              ctx.server.ca_file().string(), listing.string()}));
         EXPECT_EQ(slicedl_test::ReadText(listing), "");
         return static_cast<Result>(rc);
       },
       .check = no_get, .needs_small_disk = true},

      // A stop (the installer's stall restart is one) keeps every byte that arrived, and the
      // index holds bytes long before the first regular flush.
      {.name = "a stop keeps what arrived, and the index is written early",
       .rules = {{{"method", "GET"}, {"rate", 10000}}},
       .run = [](Ctx& ctx) {
         slicedl::Downloader d;
         Configure(d, ctx);
         std::atomic<long long> done{0};
         auto future = d.start(ctx.url, ctx.target, nullptr, [&](long long, long long n) { done = n; }, nullptr);
         // Three seconds' worth over four connections, well before the 10-second flush.
         EXPECT_TRUE(WaitUntil([&] { return done.load() >= 3 * 4 * 10000; }));
         EXPECT_GT(Kept(ctx.target), 0);
         const long long seen = done.load();
         d.stop();
         EXPECT_EQ(Finish(d, future), slicedl::CANCELED);
         const int64_t kept = Kept(ctx.target);
         EXPECT_GE(kept, seen);
         ctx.server.SetFaults(json::array());
         ctx.server.WaitForRequests(5);  // the HEAD and the four stopped GETs
         ctx.server.ClearRequests();
         const Result r = Download(ctx);
         int64_t fetched = 0;
         for (const json& get : Gets(ctx.server)) fetched += get["bytes_sent"].get<int64_t>();
         EXPECT_EQ(fetched, kSize - kept);
         return r;
       }},

      // slicedl-get ends a stalled body by itself, by the installer's stall rule (here the
      // deployment's stall bound of one second).
      {.name = "slicedl-get against a stalled body", .rules = {{{"method", "GET"}, {"stall_after", 0}}},
       .expected = slicedl::SLICE_DOWNLOAD_FAILED, .with_hash = false,
       .run = [](Ctx& ctx) {
         fs::create_directories(Host(ctx.target).parent_path());
         return static_cast<Result>(slicedl_test::WaitProgram(
             slicedl_test::SpawnProgram({slicedl_test::SlicedlGet(), ctx.url, Host(ctx.target).string(), "--ca-file",
                                         ctx.server.ca_file().string()},
                                        {"VELMORA_HTTP_STALL_TIMEOUT_MS=1000"}),
             60s));
       }},

      // A link or a folder at the target is refused before any request.
      {.name = "a target that is a symbolic link", .expected = slicedl::INVALID_TARGET_FILE_PATH, .with_hash = false,
       .prepare = [](Ctx& ctx) {
         const fs::path victim = Host(ctx.target).parent_path() / "victim.txt";
         slicedl_test::WriteRandomFile(victim, 1234, 3);
         fs::create_symlink(victim, Host(ctx.target));
       },
       .check = [&](Ctx& ctx) {
         no_request(ctx);
         nothing_beside(ctx);
         EXPECT_EQ(fs::file_size(Host(ctx.target).parent_path() / "victim.txt"), 1234u);
       }},
      {.name = "a target that is a folder", .expected = slicedl::INVALID_TARGET_FILE_PATH, .with_hash = false,
       .prepare = [](Ctx& ctx) { fs::create_directories(Host(ctx.target)); },
       .check = [&](Ctx& ctx) {
         no_request(ctx);
         nothing_beside(ctx);
       }},

      // The caller's bound on the size: a body without Content-Length stops at it (its size
      // still unknown, the download is no success), and an announced size above it is refused
      // before any GET.
      {.name = "a body without Content-Length past the bound", .rules = {{{"chunked", true}}},
       .expected = slicedl::NOT_CLEARLY_RESULT, .with_hash = false,
       .options = [](slicedl::Options& o) { o.max_file_size = 100000; },
       .check = [](Ctx& ctx) {
         EXPECT_LE(fs::file_size(Host(ctx.target + ".slicedl")), 100000u);
       }},
      {.name = "an announced size past the bound", .expected = slicedl::FETCH_FILE_INFO_FAILED, .with_hash = false,
       .options = [](slicedl::Options& o) { o.max_file_size = kSize - 1; }, .check = no_get},
  };

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int failures_before = Failures();
    if (c.needs_small_disk && !CanMountSmallDisk()) {
      std::fprintf(stderr, "[  SKIPPED ] %s: no mount namespace can be made here\n", c.name);
      continue;
    }
    json rules = c.rules;
    for (json& rule : rules)
      if (!rule.contains("path")) rule["path"] = "/files/f.bin";
    server.SetFaults(rules);
    server.ClearRequests();
    Ctx ctx{server, source, md5, server.HttpsUrl(c.path), fmt::format("C:\\dev\\{}\\f.bin", n++), nullptr};
    fs::create_directories(Host(ctx.target).parent_path());
    if (c.prepare) c.prepare(ctx);
    const std::string expected_md5 = c.with_hash ? ctx.md5 : std::string();
    auto log_mutex = std::make_shared<std::mutex>();
    ctx.options = [&ctx, &c, expected_md5, log_mutex](slicedl::Options& o) {
      o.verbose_functor = [log = ctx.log, log_mutex](const std::string& text) {
        std::lock_guard<std::mutex> lock(*log_mutex);
        *log += text;
      };
      o.slice_policy = slicedl::FIXED_NUM;
      o.slice_policy_value = 4;
      o.ca_file = WindowsPathOf(ctx.server.ca_file());
      o.hash_value = expected_md5;
      if (c.options) c.options(o);
    };
    const std::string before = Describe(Host(ctx.target));
    const Result result = c.run ? c.run(ctx) : Download(ctx);
    EXPECT_EQ(result, c.expected);
    if (c.expected == slicedl::SUCCESSED) {
      EXPECT_TRUE(slicedl_test::SameFiles(Host(ctx.target), ctx.source));
    } else {
      EXPECT_EQ(Describe(Host(ctx.target)), before);
    }
    if (fs::exists(Host(ctx.target + ".slicedl"))) {
      EXPECT_EQ(slicedl_test::ReadText(Host(ctx.target + ".slicedl")).find("error page"), std::string::npos);
    }
    if (c.check) c.check(ctx);
    if (Failures() > failures_before) std::fprintf(stderr, "--- %s: downloader log ---\n%s", c.name, ctx.log->c_str());
  }
}

TEST(DevServerFaults, AFileOfUnknownSizeIsOnlyClearWithAHash) {
  const int64_t size = 200003;
  testing_support::DevServerOptions options;
  options.files = testing_support::MakeTempDir("files");
  const auto source = options.files / "f.bin";
  slicedl_test::WriteRandomFile(source, size, 43);
  const std::string md5 = Md5Of(source);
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
