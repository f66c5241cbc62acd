// The event store: its file, schema and rows, the first process's reset of the running flags,
// the back-off of the reload under an injected clock, rows that cannot be read, two writing
// processes, and a full disk.
#include "src/report/request_storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <list>
#include <set>

#include <SQLiteCpp/SQLiteCpp.h>

#include "foundation/text_convert.h"
#include "platform/known_folders.h"
#include "platform/win_path.h"
#include "src/report/pharil_request.h"
#include "tests/src/report/support/report_client_setup.h"
#include "tests/src/report/support/report_peer.h"
#include "tests/src/report/support/small_tmpfs.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;

// Unix time stands still until a test moves now, which makes the back-off limits exact to the
// second. The steady clock is not overridden and runs on.
class FixedClock : public ReportClock {
 public:
  uint32_t UnixSeconds() const override { return now.load(); }
  std::atomic<uint32_t> now{1700000000};
};

class EventStore : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::ConfigureReportClient();
    config_.app_key = std::string("ST") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Cuts or pads the name to 16 characters: the first test's key becomes STRowsKeepEveryF. The
    // key is part of the database's file name, so tests must differ within their first 14
    // characters to get different names.
    config_.app_key.resize(16, '0');
  }
  std::string Folder() const { return "C:\\data"; }
  // Spells out the name the store is expected to choose, so a change of its naming scheme shows up
  // as a missing file.
  fs::path DbFile() const { return *platform::ToHostPath(u"C:\\data\\pl_" + Utf8ToWide(config_.app_key) + u"_0e.db"); }
  std::unique_ptr<RequestStorage> Open() const {
    // The check is an EXPECT because GoogleTest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    auto store = std::make_unique<RequestStorage>(clock_);
    EXPECT_TRUE(store->Init(Folder(), config_));
    return store;
  }
  static std::shared_ptr<PharilRequest> Event(const std::string& code, std::map<std::string, std::string> params = {}) {
    return MakePharilRequest(code, params);
  }
  // A parked row as a test lays it down.
  void Park(int64_t report_count, int64_t failed_ago, int priority = 0, const std::string& content = "{\"k\":\"v\"}") {
    // Writes past the store, so Open must have created the table first. The content is pasted into
    // the SQL text and must not contain a single quote. failed_ago is turned into a time: 64
    // seconds ago is stored as 1699999936.
    testing_support::ExecOnEventStore(
        DbFile(),
        "INSERT INTO pharil_events (event_code, priority, report_count, event_time, event_content, "
        "last_upload_failed_time, running) VALUES ('parked', " +
            std::to_string(priority) + ", " + std::to_string(report_count) + ", 5, '" + content + "', " +
            std::to_string(clock_->now.load() - failed_ago) + ", 0)");
  }
  static std::set<int64_t> Ids(const std::list<std::shared_ptr<PharilRequest>>& requests) {
    std::set<int64_t> ids;
    for (const auto& r : requests) ids.insert(r->row_id);
    return ids;
  }

  testing_support::ScopedMachineRoot root_;
  PharilConfig config_;
  std::shared_ptr<FixedClock> clock_ = std::make_shared<FixedClock>();
};

// Follows one row through its life: recorded, updated after an attempt, released after a failure.
// The other is deleted.
TEST_F(EventStore, RowsKeepEveryFieldInTheDocumentedSchema) {
  EXPECT_EQ(RequestStorage::GetDbFolder("C:\\data"), "C:\\data\\");
  EXPECT_EQ(RequestStorage::GetDbFolder("C:\\data\\"), "C:\\data\\");
  const std::string app_data = WideToUtf8(platform::KnownFolderPath(platform::KnownFolder::kRoamingAppData));
  EXPECT_EQ(RequestStorage::GetDbFolder(""), app_data + "\\Halvorn\\pharil\\");
  EXPECT_TRUE(fs::is_directory(*platform::ToHostPath(Utf8ToWide(app_data + "\\Halvorn\\pharil"))));

  fs::create_directories(DbFile().parent_path());
  auto store = Open();
  // Given with "z" first, although the map sorts its keys; the stored JSON must therefore start
  // with "a".
  auto a = Event("first", {{"z", "last"}, {"a", "\xE4\xB8\xAD"}});
  a->priority = 2;
  a->report_count = 1;
  // Needs more than 32 bits, so a narrowing anywhere on the way to the column and back would
  // change it.
  a->event_time = 1714972089010;
  int64_t id_a = 0, id_b = 0;
  // The second argument becomes the row's running flag, 1 here and 0 for the next event. The new
  // row's id comes back through the pointer.
  ASSERT_TRUE(store->RecordRequest(a, 1, &id_a));
  ASSERT_TRUE(store->RecordRequest(Event("second"), 0, &id_b));
  EXPECT_EQ(id_b, id_a + 1);

  SQLite::Database db(DbFile().string(), SQLite::OPEN_READONLY);
  // Compared as text, so even a changed space in the schema fails.
  EXPECT_EQ(
      db.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'pharil_events'").getString(),
      "CREATE TABLE pharil_events(id INTEGER PRIMARY KEY AUTOINCREMENT,event_code TEXT,priority INTEGER,"
      "report_count INTEGER,event_time BIGINT,event_content BLOB,last_upload_failed_time INTEGER,running INTEGER)");
  EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
  const auto rows = testing_support::ReadEventStore(DbFile());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].event_code, "first");
  EXPECT_EQ(rows[0].priority, 2);
  EXPECT_EQ(rows[0].report_count, 1);
  EXPECT_EQ(rows[0].event_time, 1714972089010);
  EXPECT_EQ(rows[0].content, "{\"a\":\"\xE4\xB8\xAD\",\"z\":\"last\"}");  // keys in byte order, UTF-8 as it is
  EXPECT_EQ(rows[0].last_upload_failed_time, 0);
  EXPECT_EQ(rows[0].running, 1);
  EXPECT_EQ(rows[1].running, 0);

  // The updates find their row by row_id, so the request is given the id that RecordRequest
  // returned.
  a->row_id = id_a;
  a->report_count = 2;
  a->params["report_count"] = "2";
  // Rewrites count and content and stamps the failure time from the injected clock, but leaves the
  // row running: the request is still held in memory.
  ASSERT_TRUE(store->UpdateRequest(a));
  auto row = testing_support::ReadEventStore(DbFile())[0];
  EXPECT_EQ(row.report_count, 2);
  EXPECT_EQ(row.last_upload_failed_time, 1700000000);
  EXPECT_EQ(row.running, 1);
  EXPECT_NE(row.content.find("\"report_count\":\"2\""), std::string::npos);
  a->report_count = 3;
  // Unlike UpdateRequest, this clears the running flag, which is what lets a later load pick the
  // row up again.
  ASSERT_TRUE(store->UpdateFailedRequest(a));
  row = testing_support::ReadEventStore(DbFile())[0];
  EXPECT_EQ(row.report_count, 3);
  EXPECT_EQ(row.running, 0);

  EXPECT_TRUE(store->DeleteRequest(id_b));
  // The result tells whether a row was removed, so a second delete of the same id reports false.
  EXPECT_FALSE(store->DeleteRequest(id_b));
  EXPECT_EQ(testing_support::ReadEventStore(DbFile()).size(), 1u);
}

TEST_F(EventStore, OnlyTheFirstProcessOfAnAppKeyMakesHeldEventsLoadable) {
  fs::create_directories(DbFile().parent_path());
  // A process that ended while it held events: they are marked running.
  const pid_t earlier = testing_support::ForkChild([&] {
    RequestStorage store(clock_);
    int64_t id = 0;
    return store.Init(Folder(), config_) && store.RecordRequest(Event("held"), 1, &id) ? 0 : 1;
  });
  ASSERT_EQ(testing_support::WaitChild(earlier), 0);
  ASSERT_EQ(testing_support::ReadEventStore(DbFile()).at(0).running, 1);

  auto store = Open();  // the first of this app key now
  EXPECT_EQ(testing_support::ReadEventStore(DbFile()).at(0).running, 0);

  // Stands for events this process holds at the moment. If the second process cleared the flags,
  // it could load and send them as well.
  testing_support::ExecOnEventStore(DbFile(), "UPDATE pharil_events SET running = 1");
  const pid_t second = testing_support::ForkChild([&] {
    RequestStorage other(clock_);
    return other.Init(Folder(), config_) ? 0 : 1;
  });
  ASSERT_EQ(testing_support::WaitChild(second), 0);
  EXPECT_EQ(testing_support::ReadEventStore(DbFile()).at(0).running, 1);  // ours, still on their way
}

// A row with 10 or more reports is due once the seconds since its failure exceed (count - 2)
// squared. For 10 that is 64, so 64 seconds are too few and 65 are enough; for 20 the limit is
// 324. The rows with 3 and 9 reports are due at once.
TEST_F(EventStore, ParkedEventsComeBackByTheBackOffTable) {
  fs::create_directories(DbFile().parent_path());
  auto store = Open();
  EXPECT_EQ(store->BuildBackoffClause(),
            " ( 1700000000 - last_upload_failed_time )  >  POWER(  ( report_count - 3 + 1 ) ,  2  ) ");
  const struct {
    int64_t count;
    int64_t failed_ago;
    bool due;
  } table[] = {
      {3, 0, true},   {9, 0, true},     {10, 64, false}, {10, 65, true},   {11, 81, false},
      {11, 82, true}, {12, 100, false}, {12, 101, true}, {20, 324, false}, {20, 325, true},
  };
  for (const auto& row : table) Park(row.count, row.failed_ago);
  std::list<std::shared_ptr<PharilRequest>> loaded;
  store->LoadPendingRequests(&loaded);
  // The store starts empty and the rows go in by table order, so the row at index i has id i + 1.
  // Six are due: 1, 2, 4, 6, 8 and 10.
  std::set<int64_t> want;
  for (size_t i = 0; i < std::size(table); ++i)
    if (table[i].due) want.insert(static_cast<int64_t>(i) + 1);
  EXPECT_EQ(Ids(loaded), want);
  for (const auto& r : loaded) {
    EXPECT_EQ(r->event_code, "parked");
    EXPECT_EQ(r->params.at("k"), "v");
    EXPECT_EQ(r->report_count, table[r->row_id - 1].count);
    EXPECT_EQ(r->event_time, 5);
    EXPECT_FALSE(r->payload.empty());
  }
  // Loading marks exactly the rows it hands out as running; those still waiting keep 0.
  for (const auto& row : testing_support::ReadEventStore(DbFile())) EXPECT_EQ(row.running, want.count(row.id) ? 1 : 0);

  // The four rows left each sat exactly on their limit, so one second makes them due. The six
  // loaded earlier are running and do not come back.
  clock_->now += 1;  // one second on, the rest is due
  loaded.clear();
  store->LoadPendingRequests(&loaded);
  EXPECT_EQ(loaded.size(), std::size(table) - want.size());
}

TEST_F(EventStore, ALoadTakesTheTenMostUrgentOldestFirst) {
  fs::create_directories(DbFile().parent_path());
  auto store = Open();
  // Higher numbers are more urgent and equal ones go by id: first 4 and 8, then 2, 5 and 10, then
  // the zeros. Ten rows fit in a load, so id 11 is left for the second.
  const int priorities[] = {0, 1, 0, 2, 1, 0, 0, 2, 0, 1, 0};  // ids 1 to 11
  for (int p : priorities) Park(0, 0, p);
  std::list<std::shared_ptr<PharilRequest>> loaded;
  store->LoadPendingRequests(&loaded);
  std::vector<int64_t> order;
  for (const auto& r : loaded) order.push_back(r->row_id);
  EXPECT_EQ(order, (std::vector<int64_t>{4, 8, 2, 5, 10, 1, 3, 6, 7, 9}));
  loaded.clear();
  store->LoadPendingRequests(&loaded);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded.front()->row_id, 11);
}

TEST_F(EventStore, RowsThatCannotBeReadAreRemovedAndTheRestLoadedOnce) {
  fs::create_directories(DbFile().parent_path());
  auto store = Open();
  Park(0, 0, 0, "{\"n\":\"1\"}");
  Park(0, 0, 0, "{\"n\":\"2\"}");
  // Three kinds of unreadable content: no JSON at all, JSON that is not an object, and an object
  // whose value is not a string. These are ids 3 to 5, and they must not keep the valid id 6
  // behind them from loading.
  Park(0, 0, 0, "not json");
  Park(0, 0, 0, "[\"a\"]");
  Park(0, 0, 0, "{\"n\":3}");
  Park(0, 0, 0, "{\"n\":\"6\"}");
  std::list<std::shared_ptr<PharilRequest>> loaded;
  store->LoadPendingRequests(&loaded);
  EXPECT_EQ(Ids(loaded), (std::set<int64_t>{1, 2, 6}));
  const auto rows = testing_support::ReadEventStore(DbFile());
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) EXPECT_EQ(row.running, 1);
  loaded.clear();
  store->LoadPendingRequests(&loaded);
  EXPECT_TRUE(loaded.empty());  // nothing handed out twice
}

// Both children record, park, reload and delete in one file. Their exit codes carry the failed
// writes, and files carry the number of deletions, so the parent can balance the rows at the end.
TEST_F(EventStore, TwoProcessesWriteTheSameStoreWithoutAFailedWrite) {
  fs::create_directories(DbFile().parent_path());
  constexpr int kEvents = 120;
  const fs::path counts = testing_support::MakeTempDir("deleted");
  testing_support::Signal go_a, go_b;
  const auto writer = [&](testing_support::Signal& go, const char* name) {
    return testing_support::ForkChild([&, name] {
      RequestStorage store(clock_);
      // A failed Init gives an exit code of its own, before any write is counted.
      if (!store.Init(Folder(), config_)) return 100;
      go.Wait();
      int failures = 0, deleted = 0;
      for (int i = 0; i < kEvents; ++i) {
        auto e = Event("concurrent", {{"i", std::to_string(i)}});
        int64_t id = 0;
        if (!store.RecordRequest(e, 1, &id)) ++failures;
        e->row_id = id;
        // Three reports are below the back-off, so the parked row is due at once and a reload in
        // either process may take it.
        e->report_count = 3;
        if (!store.UpdateFailedRequest(e)) ++failures;
        if (i % 10 == 0) {  // now and then a reload of parked events, which are then confirmed
          std::list<std::shared_ptr<PharilRequest>> loaded;
          store.LoadPendingRequests(&loaded);
          // A delete fails when its row is already gone, so a row handed to both processes would
          // count as a failure here.
          for (const auto& r : loaded) (store.DeleteRequest(r->row_id) ? deleted : failures)++;
        }
      }
      std::ofstream(counts / name) << deleted;
      return failures;
    });
  };
  const pid_t a = writer(go_a, "a");
  const pid_t b = writer(go_b, "b");
  // Released only after both forks, so neither child starts writing before the other exists.
  go_a.Notify();
  go_b.Notify();
  EXPECT_EQ(testing_support::WaitChild(a), 0);
  EXPECT_EQ(testing_support::WaitChild(b), 0);
  SQLite::Database db(DbFile().string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
  const int64_t deleted = std::stoll(testing_support::ReadFileBytes(counts / "a")) +
                          std::stoll(testing_support::ReadFileBytes(counts / "b"));
  // Each of the 240 events must be either still in the table or among the counted deletions.
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM pharil_events").getInt64() + deleted, 2 * kEvents);
}

TEST_F(EventStore, AFullDiskFailsWritesButNeverTheFile) {
  // The small disk is mounted on the store's own folder. 200 events with 1500 bytes of filler come
  // to about 300000 bytes, far more than its 96k. Where it cannot be mounted, the test is skipped.
  const testing_support::SmallTmpfs disk(DbFile().parent_path(), "96k");
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  int recorded = 0, failed = 0;
  {
    // The inner block closes the store before the file is examined, so the checks see what is left
    // after the writer has gone.
    auto store = Open();
    const std::string big(1500, 'x');
    for (int i = 0; i < 200; ++i) {
      auto e = Event("big", {{"i", std::to_string(i)}, {"filler", big}});
      int64_t id = 0;
      (store->RecordRequest(e, 1, &id) ? recorded : failed)++;
    }
    std::list<std::shared_ptr<PharilRequest>> loaded;
    // A load has to write too, because it marks rows as running. What it returns on a full disk is
    // left open; it just must not damage the file or lose rows.
    store->LoadPendingRequests(&loaded);
  }
  EXPECT_GT(recorded, 0);
  EXPECT_GT(failed, 0);  // the disk did fill up
  SQLite::Database db(DbFile().string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
  // Every write reported as successful must be there, and none that was reported as failed.
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM pharil_events").getInt(), recorded);
}

}  // namespace
