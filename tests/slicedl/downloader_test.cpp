// The downloader end to end against the local test server: byte-identical files over HTTP and
// HTTPS, the server faults and their results, stop, pause, early results, and what a stale or
// planted index or a symbolic link can make it touch.
#include "slicedl/downloader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "slicedl/file_hash.h"
#include "slicedl/index_file.h"
#include "slicedl/slice_manager.h"
#include "tests/slicedl/support/range_server.h"
#include "tests/slicedl/support/test_files.h"
#include "tests/support/test_root.h"

namespace {

using namespace std::chrono_literals;
using slicedl::Downloader;
using slicedl::Result;
using slicedl_test::Host;
using slicedl_test::RangeServer;
using slicedl_test::SameFiles;

// The certificate set is made on the first call and kept in a function-local static, so the TLS
// servers and the ca_file that Slices() sets come from one and the same CA. Making a fresh set per
// call would leave a server signed by a CA that the downloader was not told about.
const slicedl_test::TestCertificates& Certificates() {
  static const slicedl_test::TestCertificates certs =
      slicedl_test::MakeTestCertificates(testing_support::MakeTempDir("certs"));
  return certs;
}

// Turns a host path into the UTF-8 Windows form that the library's path arguments and ca_file
// take. Host() goes the other way, when a test wants to look at the file behind a Windows path.
std::string WindowsPathOf(const std::filesystem::path& host) {
  return slicedl::WideToUtf8(platform::ToWindowsPath(host));
}

// Waits for the download, stopping it when it runs far too long.
Result Finish(Downloader& d, std::shared_future<Result> future, std::chrono::seconds limit = 120s) {
  // ADD_FAILURE records the failure without leaving the function, so stop() still runs and makes
  // the future ready. Without the stop, get() below could block the whole test run.
  if (future.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "download did not end";
    d.stop();
  }
  return future.get();
}

// Starts without a result, progress or speed functor and blocks until the end, so the future is
// the only source of the result.
Result Download(Downloader& d, const std::string& url, const std::string& target) {
  return Finish(d, d.start(url, target, nullptr, nullptr, nullptr));
}

// lstat looks at the link itself, so a symbolic link counts as existing even when what it points
// to is gone. Any lstat failure is taken as absent.
bool Exists(const std::string& windows_path) {
  struct stat st {};
  return ::lstat(Host(windows_path).c_str(), &st) == 0;
}

class DownloaderTest : public ::testing::Test {
 protected:
  std::filesystem::path Source(const std::string& name, int64_t size) {
    const auto path = src_ / name;
    slicedl_test::WriteRandomFile(path, size, static_cast<uint32_t>(size));
    return path;
  }
  // A plain server serving `source` at /f.
  std::unique_ptr<RangeServer> Serve(const std::filesystem::path& source, bool tls = false) {
    auto server = tls ? std::make_unique<RangeServer>(Certificates()) : std::make_unique<RangeServer>();
    server->AddFile("/f", source);
    return server;
  }
  // The downloader's own log, shown when a test fails.
  void TearDown() override {
    // Runs after the test body, when the body's local downloaders are already destroyed. The log
    // holds only what came through the functor set by Slices(): a test that skips Slices(), or
    // puts in its own verbose_functor, adds nothing here.
    if (HasFailure()) {
      std::lock_guard<std::mutex> lock(log_mutex_);
      std::fprintf(stderr, "--- downloader log ---\n%s", log_.c_str());
    }
  }
  // Common setup for a download with a fixed number of slices. Tests call it before start(), and
  // may call setOptions() again afterwards to change single fields.
  void Slices(Downloader& d, int n, int64_t size) {
    d.setThreadNumber(n);
    d.setOptions([&](slicedl::Options& o) {
      // The functor keeps the fixture's this pointer and may be called from the downloader's
      // threads, hence the lock. The fixture outlives a Downloader that is local to a test body,
      // so the pointer stays valid.
      o.verbose_functor = [this](const std::string& text) {
        std::lock_guard<std::mutex> lock(log_mutex_);
        log_ += text;
      };
      o.slice_policy = slicedl::FIXED_NUM;
      // The slice count is held between 1 and the file size, so no slice has to be empty. With n =
      // 16, size 1 gives min 1 and so 1 slice; size 0 gives min 0, raised to 1; size 1000003 keeps
      // 16.
      o.slice_policy_value = std::max<int64_t>(1, std::min<int64_t>(n, size));
      o.ca_file = WindowsPathOf(Certificates().ca_cert);
    });
  }

  std::filesystem::path src_ = testing_support::MakeTempDir("src");
  std::mutex log_mutex_;
  std::string log_;
};

TEST_F(DownloaderTest, FilesArriveByteIdenticalOverHttpAndHttps) {
  for (const bool tls : {false, true}) {
    // Size 0 has no byte to ask a range for, size 1 has fewer bytes than the slices wanted, and
    // 1000003 leaves a remainder of 3 when divided by 4 or by 16, so equal slices cannot cover it.
    for (const int64_t size : {int64_t{0}, int64_t{1}, int64_t{1000003}}) {
      const auto source = Source("s" + std::to_string(size), size);
      auto server = Serve(source, tls);
      for (const int slices : {1, 4, 16}) {
        SCOPED_TRACE(testing::Message() << (tls ? "https" : "http") << " size " << size << " slices " << slices);
        Downloader d;
        Slices(d, slices, size);
        // Scheme, size and slice count are all part of the name, so no case finds a target,
        // temporary file or index that another case left.
        const std::string target = fmt::format("C:\\dl\\{}-{}-{}.bin", tls ? "s" : "p", size, slices);
        ASSERT_EQ(Download(d, server->Url("/f"), target), slicedl::SUCCESSED);
        EXPECT_TRUE(SameFiles(Host(target), source));
        // The temporary file is the target's name plus ".slicedl". After a success neither it nor
        // the index may remain, since a leftover index would be considered again by the next
        // download to this target.
        EXPECT_FALSE(Exists(target + ".slicedl"));
        EXPECT_FALSE(Exists(slicedl::SliceManager::indexFilePath(target)));
      }
    }
  }
}

TEST_F(DownloaderTest, HttpsNeedsTheTrustedCa) {
  const auto source = Source("s", 5000);
  auto server = Serve(source, /*tls=*/true);
  Downloader d;  // no CA file: the test CA is not trusted
  // The TLS failure shows in the first step, when the file's information is fetched, so the result
  // is not a slice failure and no target appears.
  EXPECT_EQ(Download(d, server->Url("/f"), "C:\\dl\\untrusted.bin"), slicedl::FETCH_FILE_INFO_FAILED);
  EXPECT_FALSE(Exists("C:\\dl\\untrusted.bin"));
}

TEST_F(DownloaderTest, OneGibSparseFileWithSixteenSlices) {
  const auto source = src_ / "big.bin";
  slicedl_test::WriteSparseStampedFile(source, int64_t{1} << 30);
  auto server = Serve(source);
  Downloader d;
  // Sixteen slices over 1073741824 bytes come to 64 MiB each on average, so the later slices work
  // at offsets far into the file.
  Slices(d, 16, int64_t{1} << 30);
  ASSERT_EQ(Download(d, server->Url("/f"), "C:\\dl\\big.bin"), slicedl::SUCCESSED);
  EXPECT_TRUE(SameFiles(Host("C:\\dl\\big.bin"), source));
  // Frees the space of both big files once they have been compared. A failed ASSERT above returns
  // early and leaves them in place.
  std::filesystem::remove(source);
  std::filesystem::remove(Host("C:\\dl\\big.bin"));
}

// The local service's fault switches are exercised in devserver_faults_test.cpp; it has no
// switch for a 206 that answers another range than the one asked.
TEST_F(DownloaderTest, AReplyForAnotherRangeIsNeverWritten) {
  const int64_t size = 300007;
  const auto source = Source("s", size);
  auto server = Serve(source);
  server->faults().wrong_content_range = true;
  Downloader d;
  Slices(d, 4, size);
  // The file-information step still succeeds with this fault on; it is the slices that fail, which
  // is why the result differs from that of an unreachable or untrusted server.
  EXPECT_EQ(Download(d, server->Url("/f"), "C:\\cr\\f.bin"), slicedl::SLICE_DOWNLOAD_FAILED);
  EXPECT_FALSE(Exists("C:\\cr\\f.bin"));
  // Nothing of the misplaced replies reached the temporary file.
  const std::string tmp = slicedl_test::ReadText(Host("C:\\cr\\f.bin.slicedl"));
  // The temporary file already has its full 300007 bytes before any slice writes, and it is kept
  // after the failure. Reading back zeros only therefore means that no slice put its data anywhere
  // in it.
  EXPECT_EQ(tmp, std::string(static_cast<size_t>(size), '\0'));
}

TEST_F(DownloaderTest, AServerWithoutRangesIsFetchedOverOneConnection) {
  const int64_t size = 3000001;
  const auto source = Source("s", size);
  auto server = Serve(source);
  server->faults().accept_ranges_none = true;
  Downloader d;
  Slices(d, 8, size);
  std::string slices;
  d.setOptions([&](slicedl::Options& o) {
    // Replaces the logger set by Slices() and keeps only the lines that announce a slice's range,
    // so the text below can be compared as a whole. Other log text of this test is dropped.
    o.verbose_functor = [&](const std::string& text) {
      if (text.find("Range: ") != std::string::npos) slices += text;
    };
  });
  EXPECT_EQ(Download(d, server->Url("/f"), "C:\\nr\\f.bin"), slicedl::SUCCESSED);
  // Eight slices were asked for, but without ranges the plan falls back to one slice with index 0
  // and an open end. A second slice would add a second line here.
  EXPECT_EQ(slices, "Slice<0>, Range: 0-INFINITE.\n");
  // The count equals the file size exactly, so the body was sent once and the file-information
  // request added nothing to it.
  EXPECT_EQ(server->bytes_sent(), size);
  EXPECT_TRUE(SameFiles(Host("C:\\nr\\f.bin"), source));
}

TEST_F(DownloaderTest, HashFailureIsDownloadedAgainNextTime) {
  const int64_t size = 200001;
  const auto source = Source("s", size);
  std::string sha;
  // The expected digest is taken from the source itself before the server is told to corrupt
  // anything. The null options mean there is no stop event to look at.
  ASSERT_EQ(slicedl::GetFileSHA256(WindowsPathOf(source), nullptr, sha), slicedl::SUCCESSED);
  auto server = Serve(source);
  server->faults().corrupt_offset = 777;
  Downloader d;
  Slices(d, 2, size);
  d.setOptions([&](slicedl::Options& o) {
    o.hash_type = slicedl::SHA256;
    o.hash_value = sha;
  });
  // The transfer itself completes, since the damage changes a byte and not the length; only the
  // hash check at the end can notice it.
  EXPECT_EQ(Download(d, server->Url("/f"), "C:\\h\\f.bin"), slicedl::HASH_VERIFY_NOT_PASS);
  server->faults().corrupt_offset = -1;
  // bytes_sent() keeps counting over the server's lifetime, so the second download is measured as
  // a difference from this point.
  const int64_t before = server->bytes_sent();
  EXPECT_EQ(Download(d, server->Url("/f"), "C:\\h\\f.bin"), slicedl::SUCCESSED);
  EXPECT_GE(server->bytes_sent() - before, size);  // fetched again, not finished from the bad bytes
  EXPECT_TRUE(SameFiles(Host("C:\\h\\f.bin"), source));
}

TEST_F(DownloaderTest, RedirectsAreFollowedOnlyToHttp) {
  const auto source = Source("s", 10000);
  auto server = Serve(source);
  server->AddRedirect("/to-ftp", "ftp://127.0.0.1/f");
  Downloader d;
  EXPECT_EQ(Download(d, server->Url("/redirect/f"), "C:\\r\\ok.bin"), slicedl::SUCCESSED);
  EXPECT_TRUE(SameFiles(Host("C:\\r\\ok.bin"), source));
  // The same kind of URL given directly to start() is INVALID_URL. Reached through a redirect, it
  // is met only while the file information is fetched, so it comes out as a failure of that step.
  EXPECT_EQ(Download(d, server->Url("/to-ftp"), "C:\\r\\ftp.bin"), slicedl::FETCH_FILE_INFO_FAILED);
}

TEST_F(DownloaderTest, EarlyResultsComeThroughFutureAndFunctorOnAnotherThread) {
  Downloader d;
  // The rows with a bad target use an address where no test server runs. Getting
  // INVALID_TARGET_FILE_PATH and not a fetch failure shows that the path is checked before the
  // network is used. One Downloader serves all rows, so an early failure must also leave it ready
  // for the next start().
  const struct {
    std::string url, target;
    Result expected;
  } cases[] = {
      {"", "C:\\e\\a.bin", slicedl::INVALID_URL},
      {"ftp://127.0.0.1/f", "C:\\e\\a.bin", slicedl::INVALID_URL},
      {"http://127.0.0.1:1/f", "C:\\e\\", slicedl::INVALID_TARGET_FILE_PATH},
      {"http://127.0.0.1:1/f", "C:\\e\\a?.bin", slicedl::INVALID_TARGET_FILE_PATH},
      {"http://127.0.0.1:1/f", "C:\\e\\a:b", slicedl::INVALID_TARGET_FILE_PATH},
      // Spaces only: accepted, trimmed to nothing, and every file-information attempt fails.
      {"   ", "C:\\e\\a.bin", slicedl::FETCH_FILE_INFO_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " -> " + c.target);
    std::atomic<bool> other_thread{false};
    // The start value -1 stands for a functor that was not called, so a missing call fails the
    // comparison below.
    std::atomic<int> got{-1};
    const auto caller = std::this_thread::get_id();
    // The functor refers to locals of this loop pass, so it must have finished before the pass
    // ends. The checks below rely on more than that: both values are read right after the future
    // is ready, so the functor has to run before the future is fulfilled.
    auto future = d.start(c.url, c.target, [&](Result r) {
      got = r;
      other_thread = std::this_thread::get_id() != caller;
    }, nullptr, nullptr);
    EXPECT_EQ(Finish(d, future), c.expected);
    EXPECT_EQ(got.load(), c.expected);
    EXPECT_TRUE(other_thread.load());
  }
}

// A slow server: 400 KB/s per connection.
class SlowDownloadTest : public DownloaderTest {
 protected:
  void SetUp() override {
    // 8388608 bytes over four connections at 400000 bytes per second each take a little over five
    // seconds, which leaves time to stop, pause or interfere in the middle of the transfer.
    source_ = Source("slow", 8 << 20);
    server_ = Serve(source_);
    server_->faults().rate_per_connection = 400000;
  }
  static void WaitForBytes(std::atomic<long long>& done, long long at_least) {
    // Polls 200 times at 25 ms, so it gives up after about 5 seconds. It gives up silently: a
    // caller learns of missing progress only from its own later checks.
    for (int i = 0; i < 200 && done.load() < at_least; ++i) std::this_thread::sleep_for(25ms);
  }
  // Starts a four-slice download of the slow file and waits until its first bytes are in.
  std::shared_future<Result> StartAndWaitForBytes(Downloader& d, const std::string& target,
                                                  std::atomic<long long>& done) {
    Slices(d, 4, 8 << 20);
    // The progress functor writes to the caller's done by reference, so that variable must live
    // for as long as the download can still report progress.
    auto future = d.start(server_->Url("/f"), target, nullptr, [&done](long long, long long n) { done = n; }, nullptr);
    WaitForBytes(done, 1);
    return future;
  }
  std::filesystem::path source_;
  std::unique_ptr<RangeServer> server_;
};

TEST_F(SlowDownloadTest, StopAnswersAtOnceWithCanceledAndKeepsTheIndex) {
  Downloader d;
  Slices(d, 4, 8 << 20);
  std::atomic<long long> done{0};
  auto future = d.start(server_->Url("/f"), "C:\\s\\f.bin", nullptr, [&](long long, long long n) { done = n; }, nullptr);
  WaitForBytes(done, 1);
  // state() is 1 while a download runs, 2 while it is paused and 0 when none is active.
  EXPECT_EQ(d.state(), 1);
  // A second start() during a transfer answers through its own future and leaves the first
  // download running, as the CANCELED result below still comes from that one.
  EXPECT_EQ(d.start(server_->Url("/f"), "C:\\s\\g.bin", nullptr, nullptr, nullptr).get(), slicedl::ALREADY_DOWNLOADING);
  const auto asked = std::chrono::steady_clock::now();
  d.stop();
  // The state is back to 0 as soon as stop() returns, even before the future has been looked at.
  EXPECT_EQ(d.state(), 0);
  // Asserted, not just expected, because get() below has no time limit and would hang if the
  // future were not ready.
  ASSERT_EQ(future.wait_for(2s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
  EXPECT_EQ(future.get(), slicedl::CANCELED);
  // The received bytes sit in the temporary file; the target's name appears only when a complete
  // download is renamed to it.
  EXPECT_FALSE(Exists("C:\\s\\f.bin"));
  const std::string index = slicedl_test::ReadText(Host("C:\\s\\f.bin.sliceindex"));
  EXPECT_EQ(index.substr(0, 29), "SLICEDL:SLICE-INDEX-FILE(2.0)");
  slicedl::IndexRecord record;
  std::string error;
  ASSERT_EQ(slicedl::ParseIndex(index, record, error), slicedl::IndexParse::kOk) << error;
  // The index must describe this download well enough to resume it: the URL as asked, the full
  // size and one entry for each of the four slices.
  EXPECT_EQ(record.url, server_->Url("/f"));
  EXPECT_EQ(record.file_size, 8 << 20);
  EXPECT_EQ(record.slices.size(), 4u);
}

TEST_F(SlowDownloadTest, PauseHoldsTheServerStillAndResumeFinishes) {
  Downloader d;
  Slices(d, 4, 8 << 20);
  // Faster than the fixture's rate: four connections give about 4 MB per second, so the first MiB
  // arrives in about a quarter of a second and the whole file needs about two seconds.
  server_->faults().rate_per_connection = 1000000;
  std::atomic<long long> done{0};
  auto future = d.start(server_->Url("/f"), "C:\\p\\f.bin", nullptr, [&](long long, long long n) { done = n; }, nullptr);
  WaitForBytes(done, 1 << 20);
  d.pause();
  EXPECT_EQ(d.state(), 2);
  // Gives data already on its way when pause() was called time to drain. The count is sampled only
  // after that, and then must not move for a full second, in which an unpaused transfer would send
  // about 4 MB.
  std::this_thread::sleep_for(300ms);
  const int64_t held = server_->bytes_sent();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(server_->bytes_sent(), held);
  d.resume();
  EXPECT_EQ(d.state(), 1);
  EXPECT_EQ(Finish(d, future), slicedl::SUCCESSED);
  EXPECT_TRUE(SameFiles(Host("C:\\p\\f.bin"), source_));
  // Nothing received before the pause was fetched twice.
  EXPECT_LT(server_->bytes_sent(), (8 << 20) + (1 << 20));
  d.pause();  // after the end: no effect, and the next start works
  EXPECT_EQ(d.state(), 0);
}

TEST_F(SlowDownloadTest, StopWhilePausedEndsCanceled) {
  Downloader d;
  std::atomic<long long> done{0};
  auto future = d.start(server_->Url("/f"), "C:\\p\\g.bin", nullptr, [&](long long, long long n) { done = n; }, nullptr);
  WaitForBytes(done, 1);
  d.pause();
  // A paused transfer makes no progress of its own, so stop() has to end it without a resume()
  // first.
  d.stop();
  ASSERT_EQ(future.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(future.get(), slicedl::CANCELED);
}

TEST_F(SlowDownloadTest, DestroyingTheDownloaderStopsItsDownload) {
  // Both variables are declared outside the block because the functors still write to them while
  // the destructor of the Downloader runs.
  std::atomic<int> got{-1};
  std::atomic<long long> done{0};
  {
    Downloader d;
    d.start(server_->Url("/f"), "C:\\d\\f.bin", [&](Result r) { got = r; }, [&](long long, long long n) { done = n; },
            nullptr);
    WaitForBytes(done, 1);
  }
  // Read straight after the block with no waiting, so the destructor must not return before the
  // result functor has been called.
  EXPECT_EQ(got.load(), slicedl::CANCELED);
}

TEST_F(SlowDownloadTest, ProgressAndSpeedReportWhileTransferring) {
  // Two connections at 2 MB per second need about two seconds for the file, long enough for the
  // speed functor to be called at least once.
  server_->faults().rate_per_connection = 2000000;
  Downloader d;
  Slices(d, 2, 8 << 20);
  std::atomic<long long> total{0}, last{0}, speed_sum{0};
  std::atomic<int> speed_calls{0};
  auto future = d.start(
      server_->Url("/f"), "C:\\r\\f.bin", nullptr,
      [&](long long t, long long n) {
        total = t;
        last = n;
      },
      [&](long long bytes) {
        speed_sum += bytes;
        ++speed_calls;
      });
  EXPECT_EQ(Finish(d, future), slicedl::SUCCESSED);
  EXPECT_EQ(total.load(), 8 << 20);
  EXPECT_GT(last.load(), 0);
  EXPECT_GE(speed_calls.load(), 1);
  // The sum over the calls stays within the file size only if each call reports the bytes since
  // the one before, not a running total. It may be smaller, since the last stretch need not be
  // reported.
  EXPECT_LE(speed_sum.load(), 8 << 20);
}

TEST_F(DownloaderTest, StaleOrPlantedIndexTouchesNothingButItsOwnFiles) {
  const int64_t size = 100000;
  const auto source = Source("s", size);
  auto server = Serve(source);
  const std::string target = "C:\\planted\\f.bin";
  const std::string victim = "C:\\planted\\victim.txt";
  // The victim has exactly the size of the served file, so comparing sizes would not tell it from
  // a proper temporary file.
  slicedl_test::WriteRandomFile(Host(victim), size, 99);
  const std::string victim_bytes = slicedl_test::ReadText(Host(victim));

  slicedl::IndexRecord record;
  record.file_size = size;
  record.url = server->Url("/f");
  record.target_tmp_file_path = victim;  // names another file of the right size
  // One slice from 0 to 99999 with nothing received yet. Layout, size and URL all match the
  // download, which leaves the temporary file's name as the field under test.
  record.slices = {{1, 0, size - 1, 0}};
  std::filesystem::create_directories(Host("C:\\planted"));
  // The stream is a temporary that is closed at the end of this statement, so the index is
  // complete on disk before the download starts.
  std::ofstream(Host(slicedl::SliceManager::indexFilePath(target)), std::ios::binary) << slicedl::SerializeIndex(record);

  Downloader d;
  EXPECT_EQ(Download(d, server->Url("/f"), target), slicedl::SUCCESSED);
  EXPECT_TRUE(SameFiles(Host(target), source));
  // The content is compared as well as the presence, since the victim could have been overwritten,
  // or renamed to the target as if it were the finished temporary file.
  EXPECT_EQ(slicedl_test::ReadText(Host(victim)), victim_bytes);
  EXPECT_TRUE(Exists(victim));

  // A complete-looking plan over a temporary file of garbage is not finished unchecked when a
  // hash is known.
  const std::string other = "C:\\planted\\g.bin";
  record.target_tmp_file_path = other + ".slicedl";
  // The capacity equals the slice's length of 100000 bytes, so by the index nothing is left to
  // fetch and only the hash can show that the bytes are wrong.
  record.slices = {{1, 0, size - 1, size}};
  slicedl_test::WriteRandomFile(Host(other + ".slicedl"), size, 5);
  std::ofstream(Host(slicedl::SliceManager::indexFilePath(other)), std::ios::binary) << slicedl::SerializeIndex(record);
  std::string md5;
  ASSERT_EQ(slicedl::GetFileMD5(WindowsPathOf(source), nullptr, md5), slicedl::SUCCESSED);
  // Only the value is set; the hash type stays at its default, which must be MD5 for the second
  // download below to pass.
  d.setOptions([&](slicedl::Options& o) { o.hash_value = md5; });
  // The first run accepts the plan and fails on the hash. The failure must also discard the bad
  // data, or the second run would meet the same garbage and fail again.
  EXPECT_EQ(Download(d, server->Url("/f"), other), slicedl::HASH_VERIFY_NOT_PASS);
  EXPECT_EQ(Download(d, server->Url("/f"), other), slicedl::SUCCESSED);
  EXPECT_TRUE(SameFiles(Host(other), source));
}

// A half-done download on disk: the first slice's bytes in the temporary file and its index.
// Each changed field makes the download start afresh; the untouched index resumes.
TEST_F(DownloaderTest, TheIndexIsResumedOnlyWhenEveryFieldStillHolds) {
  const int64_t size = 200000, half = size / 2;
  const auto source = Source("s", size);
  auto server = Serve(source);
  const std::string bytes = slicedl_test::ReadText(source);
  // Two hours before now, in seconds since the epoch. The expiry case allows 3600 seconds and the
  // record is 7200 old, so it is expired; without a limit the same age is still resumed.
  const int64_t hours_ago = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count() - 7200;
  const struct {
    const char* name;
    std::function<void(slicedl::IndexRecord&)> change;
    std::function<void(slicedl::Options&)> options;
    // Bytes the server must send for the case: 100000 when the first half is kept, 200000 when the
    // download starts afresh.
    int64_t fetched;
  } cases[] = {
      {"untouched", [](auto&) {}, nullptr, half},
      {"another URL", [](auto& r) { r.url += "?v=2"; }, nullptr, size},
      {"another size", [](auto& r) { r.file_size += 1; }, nullptr, size},
      {"another redirect", [](auto& r) { r.redirect_url = "http://127.0.0.1:1/elsewhere"; }, nullptr, size},
      {"another redirect, not checked", [](auto& r) { r.redirect_url = "http://127.0.0.1:1/elsewhere"; },
       [](auto& o) { o.check_redirect_url = false; }, half},
      {"expired", [&](auto& r) { r.update_time = hours_ago; }, [](auto& o) { o.tmp_file_expired_time = 3600; }, size},
      {"old but no expiry", [&](auto& r) { r.update_time = hours_ago; }, nullptr, half},
      {"another Content-MD5, checked", [](auto& r) { r.content_md5 = "abc"; },
       [](auto& o) { o.check_content_md5 = true; }, size},
      {"another Content-MD5, not checked", [](auto& r) { r.content_md5 = "abc"; }, nullptr, half},
      {"slices that do not cover the file", [](auto& r) { r.slices.pop_back(); }, nullptr, size},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = fmt::format("C:\\idx\\{}.bin", n++);
    slicedl::IndexRecord record;
    record.file_size = size;
    record.url = server->Url("/f");
    record.target_tmp_file_path = target + ".slicedl";
    record.update_time = hours_ago + 7200;
    // Bytes 0 to 99999 are marked as fully received and 100000 to 199999 as not begun. Dropping
    // the last entry, as one case does, leaves the second half uncovered.
    record.slices = {{1, 0, half - 1, half}, {2, half, size - 1, 0}};
    // Runs after the record has been filled in, so each case departs from a valid index in just
    // the field it names.
    c.change(record);
    std::filesystem::create_directories(Host("C:\\idx"));
    // The first half is genuine and the rest is zeros up to the full size. If a resumed download
    // skipped bytes of the second half, the comparison at the end would find the zeros.
    std::ofstream(Host(target + ".slicedl"), std::ios::binary)
        << bytes.substr(0, static_cast<size_t>(half)) << std::string(static_cast<size_t>(size - half), '\0');
    std::ofstream(Host(slicedl::SliceManager::indexFilePath(target)), std::ios::binary)
        << slicedl::SerializeIndex(record);
    // A new Downloader for each case, so options set for one row do not carry over into the next.
    Downloader d;
    d.setOptions([&](slicedl::Options& o) {
      if (c.options) c.options(o);
    });
    const int64_t before = server->bytes_sent();
    EXPECT_EQ(Download(d, server->Url("/f"), target), slicedl::SUCCESSED);
    // Exact equality tells a resume from a fresh start, which SameFiles alone cannot do because
    // both end with the right file.
    EXPECT_EQ(server->bytes_sent() - before, c.fetched);
    EXPECT_TRUE(SameFiles(Host(target), source));
  }
}

TEST_F(DownloaderTest, SymbolicLinksInPlaceOfItsFilesAreRefused) {
  const auto source = Source("s", 50000);
  auto server = Serve(source);
  std::filesystem::create_directories(Host("C:\\links"));
  const std::string victim = "C:\\links\\victim.txt";
  slicedl_test::WriteRandomFile(Host(victim), 1234, 3);
  const std::string victim_bytes = slicedl_test::ReadText(Host(victim));

  // The link sits where the temporary file belongs. Following it would resize the victim from 1234
  // to 50000 bytes and then write the download into it.
  std::filesystem::create_symlink(Host(victim), Host("C:\\links\\a.bin.slicedl"));
  Downloader d;
  EXPECT_EQ(Download(d, server->Url("/f"), "C:\\links\\a.bin"), slicedl::CREATE_TARGET_FILE_FAILED);

  // A link at the target itself is refused before anything is fetched.
  std::filesystem::create_symlink(Host(victim), Host("C:\\links\\b.bin"));
  const int64_t sent = server->bytes_sent();
  EXPECT_EQ(Download(d, server->Url("/f"), "C:\\links\\b.bin"), slicedl::INVALID_TARGET_FILE_PATH);
  EXPECT_EQ(server->bytes_sent(), sent);
  // One check for both attempts: the bytes were read before the first link was made, and neither
  // download may have changed them.
  EXPECT_EQ(slicedl_test::ReadText(Host(victim)), victim_bytes);
}

TEST_F(SlowDownloadTest, ALinkPlantedAtTheTargetDuringTheTransferIsNotReplaced) {
  Downloader d;
  std::atomic<long long> done{0};
  auto future = StartAndWaitForBytes(d, "C:\\pl\\f.bin", done);
  slicedl_test::WriteRandomFile(Host("C:\\pl\\victim.txt"), 1234, 3);
  // The link has to appear after the start, because one that is already there makes start() fail
  // with INVALID_TARGET_FILE_PATH. By now the first bytes have arrived, so that check is past and
  // only the final rename can meet the link.
  std::filesystem::create_symlink(Host("C:\\pl\\victim.txt"), Host("C:\\pl\\f.bin"));
  // Zero lifts the rate limit, so the rest of the file arrives quickly.
  server_->faults().rate_per_connection = 0;
  EXPECT_EQ(Finish(d, future), slicedl::RENAME_TMP_FILE_FAILED);
  EXPECT_TRUE(std::filesystem::is_symlink(Host("C:\\pl\\f.bin")));
  EXPECT_EQ(std::filesystem::file_size(Host("C:\\pl\\victim.txt")), 1234u);
}

TEST_F(SlowDownloadTest, AStoppedDownloadResumesFromItsIndex) {
  const int64_t size = 8 << 20;
  // A stop keeps what each running slice received, under the default policy as under the one
  // that keeps all data: the download resumes exactly where each slice was.
  for (const auto policy : {slicedl::DISCARD_UNFINISHED, static_cast<slicedl::UnfinishedSlicePolicy>(2)}) {
    SCOPED_TRACE(static_cast<int>(policy));
    // Set again in each pass, since the pass before ended with the limit lifted and the file would
    // arrive before it could be stopped.
    server_->faults().rate_per_connection = 400000;
    const std::string target = fmt::format("C:\\res\\{}.bin", static_cast<int>(policy));
    Downloader d;
    Slices(d, 4, size);
    d.setOptions([&](slicedl::Options& o) { o.unfinished_slice_policy = policy; });
    std::atomic<long long> done{0};
    auto future = d.start(server_->Url("/f"), target, nullptr, [&](long long, long long n) { done = n; }, nullptr);
    WaitForBytes(done, 1 << 20);
    d.stop();
    ASSERT_EQ(future.get(), slicedl::CANCELED);
    // The server may still be counting bytes for connections that were just dropped. Waiting until
    // it is idle keeps them out of the difference measured below.
    server_->WaitIdle();

    slicedl::IndexRecord record;
    std::string error;
    ASSERT_EQ(slicedl::ParseIndex(slicedl_test::ReadText(Host(slicedl::SliceManager::indexFilePath(target))), record,
                                  error),
              slicedl::IndexParse::kOk);
    int64_t kept = 0;
    // A slice's capacity is the number of bytes it has received, so the sum is what the resumed
    // download need not fetch.
    for (const auto& s : record.slices) kept += s.capacity;
    // Progress had reached 1 MiB before the stop, and bytes may have come in between that report
    // and the stop, so the kept amount can be larger but not smaller.
    EXPECT_GE(kept, 1 << 20);

    server_->faults().rate_per_connection = 0;
    const int64_t before = server_->bytes_sent();
    EXPECT_EQ(Download(d, server_->Url("/f"), target), slicedl::SUCCESSED);
    // With 1500000 bytes kept, for example, exactly 8388608 - 1500000 = 6888608 must be sent: one
    // more would be a byte fetched twice, one less a gap.
    EXPECT_EQ(server_->bytes_sent() - before, size - kept);
    EXPECT_TRUE(SameFiles(Host(target), source_));
  }
}

}  // namespace
