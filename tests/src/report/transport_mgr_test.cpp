// The transport against velmora-collector: three attempts in a row, parking and the back-off of
// the reloads under an injected clock, the pool's bound on uploads at once, a stop that a
// hanging upload cannot hold up, late reports kept for the next process, a full disk, and no
// store at all.
#include "src/report/transport_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include <SQLiteCpp/SQLiteCpp.h>

#include "foundation/text_convert.h"
#include "platform/win_path.h"
#include "src/report/pharil_client.h"
#include "src/report/task_pool.h"
#include "tests/src/report/support/collector.h"
#include "tests/src/report/support/report_peer.h"
#include "tests/src/report/support/small_tmpfs.h"
#include "tests/support/test_root.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;

class FakeClock : public ReportClock {
 public:
  int64_t SteadyNanoseconds() const override { return steady_ns.load(); }
  uint32_t UnixSeconds() const override { return unix_s.load(); }
  void Advance(int64_t seconds) {
    steady_ns += seconds * 1'000'000'000;
    unix_s += static_cast<uint32_t>(seconds);
  }
  std::atomic<int64_t> steady_ns{1'000'000'000'000};
  std::atomic<uint32_t> unix_s{1700000000};
};

class Transport : public ::testing::Test {
 protected:
  void TearDown() override {
    PharilClient::UninitSDK();
    TransportMgr::GetInstance().SetClock(SystemReportClock());
  }
  // The client started on its own store, with the fake clock.
  void Start(int32_t use_storage = 1, int32_t uninit_wait_ms = 1000) {
    PharilConfig config;
    config.app_key = std::string("TR") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    config.app_key.resize(16, '0');
    config.db_folder = "C:\\store";
    config.use_storage = use_storage;
    config.uninit_wait_ms = uninit_wait_ms;
    db_file_ = *platform::ToHostPath(u"C:\\store\\pl_" + Utf8ToWide(config.app_key) + u"_0e.db");
    if (use_storage) fs::create_directories(db_file_.parent_path());  // a configured folder is not made
    TransportMgr::GetInstance().SetClock(clock_);
    PharilClient::InitSDK(config);
  }
  std::vector<testing_support::StoredEvent> Rows() const { return testing_support::ReadEventStore(db_file_); }
  // Waits until the store holds exactly the rows `match` accepts, as many as `count`.
  template <typename Match>
  bool WaitForRows(size_t count, Match match) const {
    return testing_support::WaitUntil([&] {
      const auto rows = Rows();
      return rows.size() == count && std::all_of(rows.begin(), rows.end(), match);
    });
  }
  static std::string N(const nlohmann::json& line) { return line["event"]["params"].value("n", ""); }
  static std::string Count(const nlohmann::json& line) { return line["event"]["params"].value("report_count", ""); }

  testing_support::ScopedMachineRoot root_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  fs::path db_file_;
};

TEST(TaskPool, WorkersByHardwareThreads) {
  const struct {
    unsigned threads;
    size_t workers;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {16, 4}};
  for (const auto& c : cases) EXPECT_EQ(TaskPool::PoolSizeFor(c.threads), c.workers) << c.threads;
}

TEST_F(Transport, ThreeAttemptsThenParkedThenDueAgainByTheBackOff) {
  testing_support::CollectorOptions options;
  options.faults = {{{"fault", "result"}, {"result", -1}}};  // every package refused
  testing_support::Collector collector(options);
  Start();
  PharilClient::Report("backoff_probe", {{"n", "E"}});
  auto lines = collector.WaitForLines(3);
  ASSERT_EQ(lines.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Count(lines[i]), std::to_string(i));  // one attempt after the other
  ASSERT_TRUE(WaitForRows(1, [](const auto& r) { return r.running == 0 && r.report_count == 3; }));
  EXPECT_EQ(collector.Lines().size(), 3u);  // parked: nothing more until a reload

  clock_->Advance(5);
  lines = collector.WaitForLines(4);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Count(lines[3]), "3");  // one attempt per reload from now on
  ASSERT_TRUE(WaitForRows(1, [](const auto& r) { return r.running == 0 && r.report_count == 4; }));

  collector.SetFaults(nlohmann::json::array());
  const struct {
    int64_t count;
    int64_t failed_ago;  // seconds before the reload
    bool due;
  } table[] = {{9, 0, true},     {10, 64, false}, {10, 65, true},   {11, 81, false}, {11, 82, true},
               {12, 100, false}, {12, 101, true}, {20, 324, false}, {20, 325, true}};
  const uint32_t reload_at = clock_->unix_s.load() + 5;
  for (size_t i = 0; i < std::size(table); ++i)
    testing_support::ExecOnEventStore(
        db_file_,
        "INSERT INTO pharil_events (event_code, priority, report_count, event_time, event_content, "
        "last_upload_failed_time, running) VALUES ('table', 0, " +
            std::to_string(table[i].count) + ", 1, '{\"n\":\"t" + std::to_string(i) + "\"}', " +
            std::to_string(reload_at - table[i].failed_ago) + ", 0)");
  clock_->Advance(5);
  std::set<std::string> not_due;
  for (size_t i = 0; i < std::size(table); ++i)
    if (!table[i].due) not_due.insert("t" + std::to_string(i));
  // The reload sends what is due (E as well) and leaves the rest parked as it was.
  ASSERT_TRUE(WaitForRows(not_due.size(), [](const auto& r) { return r.running == 0; }));
  std::set<std::string> sent;
  for (const auto& line : collector.Lines())
    if (line["fault"] == "none") sent.insert(N(line));
  std::set<std::string> want = {"E"};
  for (size_t i = 0; i < std::size(table); ++i)
    if (table[i].due) want.insert("t" + std::to_string(i));
  EXPECT_EQ(sent, want);
  for (const auto& row : Rows())
    EXPECT_TRUE(not_due.count(nlohmann::json::parse(row.content)["n"].get<std::string>())) << row.content;

  clock_->Advance(5);  // five seconds on, past the limit of each of the rest
  ASSERT_TRUE(WaitForRows(0, [](const auto&) { return true; }));
}

TEST_F(Transport, NeverMoreUploadsAtOnceThanThePoolHasWorkers) {
  testing_support::CollectorOptions options;
  options.faults = {{{"fault", "slow"}, {"delay_ms", 1000}}};
  testing_support::Collector collector(options);
  Start();
  for (int i = 0; i < 12; ++i) PharilClient::Report("pool_probe", {{"n", std::to_string(i)}});
  const auto lines = collector.WaitForLines(12);
  ASSERT_EQ(lines.size(), 12u);
  int most = 0;
  for (const auto& line : lines) most = std::max(most, line["open_connections"].get<int>());
  EXPECT_LE(most, static_cast<int>(TaskPool::PoolSize()));
  EXPECT_GE(most, 2);  // and they do run side by side
  EXPECT_TRUE(WaitForRows(0, [](const auto&) { return true; }));
}

TEST_F(Transport, AHangingUploadCannotHoldUpTheStopAndLateReportsAreKept) {
  testing_support::CollectorOptions options;
  options.faults = {{{"fault", "silent"}}};  // takes the package, never answers
  testing_support::Collector collector(options);
  Start(1, 200);
  PharilClient::Report("hanging", {{"n", "H"}});
  ASSERT_EQ(collector.WaitForLines(1).size(), 1u);  // the upload is under way now
  PharilClient::UninitSDK();
  PharilClient::UninitSDK();  // a second stop does nothing
  // The event stays as the transport held it, for the next process.
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].running, 1);
  EXPECT_EQ(rows[0].report_count, 0);

  PharilClient::Report("late", {{"n", "L"}});
  rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].event_code, "late");
  EXPECT_EQ(rows[1].running, 0);
}

TEST_F(Transport, AFullDiskCostsStoredCopiesButNeitherTheClientNorTheDatabase) {
  testing_support::CollectorOptions options;
  options.faults = {{{"fault", "refuse"}}};
  testing_support::Collector collector(options);
  const testing_support::SmallTmpfs disk(*platform::ToHostPath(u"C:\\store"), "128k");
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  Start();
  const std::string filler(2000, 'f');
  for (int i = 0; i < 150; ++i) PharilClient::Report("full_disk", {{"n", std::to_string(i)}, {"filler", filler}});
  PharilClient::UninitSDK();  // returns once the transport has taken every event in
  SQLite::Database db(db_file_.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
  const int64_t stored = db.execAndGet("SELECT COUNT(*) FROM pharil_events").getInt64();
  EXPECT_GT(stored, 0);
  EXPECT_LT(stored, 150);  // the disk did fill up
}

TEST_F(Transport, WithoutAStoreNothingReachesTheDisk) {
  testing_support::CollectorOptions options;
  options.faults = {{{"fault", "result"}, {"result", -1}}};
  testing_support::Collector collector(options);
  Start(0);
  PharilClient::Report("memory_only", {{"n", "M"}});
  EXPECT_EQ(collector.WaitForLines(3).size(), 3u);
  PharilClient::UninitSDK();
  EXPECT_FALSE(fs::exists(db_file_.parent_path()));
}

}  // namespace
