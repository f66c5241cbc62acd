// The client across processes: a process killed with events pending loses none of them to the
// next one, and debug mode names the client's files after the debug key and writes its log.
#include "src/report/pharil_client.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "foundation/deployment_settings.h"
#include "foundation/text_convert.h"
#include "platform/known_folders.h"
#include "platform/win_path.h"
#include "tests/src/report/support/collector.h"
#include "tests/src/report/support/report_peer.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_root.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;

// Goes into the peers' configuration and into the database name built below. Both peers must run
// under this one key, or the second would open a different store and find nothing to deliver.
constexpr char kAppKey[] = "KILLTESTAPPKEY01";

// The event's "n"; empty for a line of a package that did not decode (one cut short by the kill).
std::string EventN(const nlohmann::json& line) {
  return line.contains("event") ? line["event"]["params"].value("n", "") : std::string();
}

// Two peers share one machine root, key and folder. The first is killed once the store and the
// collector together account for all 24 events, and the second must deliver whatever the first
// left in the store.
TEST(PharilClient, AKilledProcessLeavesEveryStoredEventToTheNext) {
  testing_support::ScopedMachineRoot root;
  testing_support::CollectorOptions options;
  // Slow answers keep a backlog in the store. With prompt ones the first peer could deliver all 24
  // events before the kill, and the test would prove nothing.
  options.faults = {{{"fault", "slow"}, {"delay_ms", 150}}};
  testing_support::Collector collector(options);
  const fs::path db = *platform::ToHostPath(u"C:\\store\\pl_" + Utf8ToWide(kAppKey) + u"_0e.db");
  // The peer's fast clock multiplies only the steady time. Its Unix seconds stay real, so waits
  // measured in Unix time are not shortened.
  const nlohmann::json client = {{"app_key", kAppKey}, {"db_folder", "C:\\store"}, {"clock_speed", 10}};
  constexpr int kEvents = 24;
  fs::create_directories(db.parent_path());

  auto first = testing_support::StartReportPeer({{"client", client}, {"report", kEvents}, {"hold_forever", true}});
  // Every event either stored or already at the collector, and some of them delivered.
  const auto accounted = [&] {
    // A set, because an event can be at the collector and still in the store. The collector is
    // read first: an event delivered and deleted between the two reads is missed in both, which
    // only makes this poll return false and the next one try again.
    std::set<std::string> seen;
    for (const auto& line : collector.Lines())
      if (!EventN(line).empty()) seen.insert(EventN(line));
    if (seen.size() < 5 || !fs::exists(db)) return false;
    for (const auto& row : testing_support::ReadEventStore(db))
      seen.insert(nlohmann::json::parse(row.content).value("n", ""));
    return seen.size() == kEvents;
  };
  ASSERT_TRUE(testing_support::WaitUntil(accounted));
  first.Terminate();  // SIGKILL, mid-stream
  // The first peer must be gone before the second starts. Rows it held are marked running, and
  // only the first live process of an app key clears that mark.
  first.Wait();
  const size_t before_restart = collector.Lines().size();

  collector.SetFaults(nlohmann::json::array());
  // This peer reports no events of its own, so each event it sends comes from the store the first
  // one left.
  auto second = testing_support::StartReportPeer({{"client", client}, {"drain", true}});
  ASSERT_TRUE(second.Wait(std::chrono::minutes(2)));
  EXPECT_EQ(second.ExitCode(), 0u);

  std::map<std::string, int> deliveries;
  for (const auto& line : collector.Lines())
    if (!EventN(line).empty()) ++deliveries[EventN(line)];
  EXPECT_EQ(deliveries.size(), static_cast<size_t>(kEvents)) << "an event was lost";
  // An event that arrived but was not yet deleted at the kill is sent again. Delivery is at least
  // once, so repeats are recorded and not failed: an event seen twice adds 1.
  int duplicates = 0;
  for (const auto& [n, count] : deliveries) duplicates += count - 1;
  RecordProperty("delivered_before_the_kill", static_cast<int>(before_restart));
  RecordProperty("duplicates", duplicates);
  EXPECT_TRUE(testing_support::ReadEventStore(db).empty());
}

TEST(PharilClient, DebugModeUsesTheDebugKeyAndWritesTheLog) {
  for (const bool debug : {true, false}) {
    SCOPED_TRACE(debug);
    testing_support::ScopedMachineRoot root;
    const auto dir = testing_support::MakeTempDir("debug-peer");
    // The log is looked for beside the executable, so each pass runs its own copy in a fresh
    // directory and cannot find the other pass's log.
    fs::copy_file(testing_support::BuildDir() / "tests" / "report" / "report_client_peer", dir / "peer.exe");
    fs::create_directories(*platform::ToHostPath(u"C:\\store"));
    platform::SpawnRequest request;
    request.program = dir / "peer.exe";
    request.arguments = {nlohmann::json{
        {"client", {{"app_key", "PRODUCTAPPKEY001"}, {"db_folder", "C:\\store"}, {"use_storage", 1}, {"debug", debug}}},
        {"log_ids", {{"count", 1}, {"out", (dir / "ids").string()}}}}
                             .dump()};
    auto peer = platform::SpawnProcess(request).process;
    ASSERT_TRUE(peer.has_value());
    peer->Wait();
    // Both passes configure PRODUCTAPPKEY001, so files named after the debug key show that the
    // client replaced the configured one.
    const std::string key = debug ? deployment::Get(deployment::kReportDebugAppKey) : "PRODUCTAPPKEY001";
    EXPECT_TRUE(fs::exists(*platform::ToHostPath(u"C:\\store\\pl_" + Utf8ToWide(key) + u"_0e.db")));
    EXPECT_TRUE(fs::exists(*platform::ToHostPath(platform::KnownFolderPath(platform::KnownFolder::kRoamingAppData) +
                                                 u"\\Halvorn\\PharilConfig\\" + Utf8ToWide(key) + u".ini")));
    const std::string log = testing_support::ReadFileBytes(dir / "pharil_report.log");
    if (debug)
      EXPECT_NE(log.find("sdk init debug:true, db path:C:\\store"), std::string::npos) << log;
    else
      EXPECT_FALSE(fs::exists(dir / "pharil_report.log"));
  }
}

}  // namespace
