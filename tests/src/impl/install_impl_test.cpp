// The engine base's notices: what reaches the front end in each state, what the install-state
// store keeps, and the failure exit.
#include "src/impl/install_impl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "platform/win_path.h"
#include "src/common/data/install_state_store.h"
#include "foundation/path_manager.h"
#include "tests/src/impl/test_engine.h"

namespace {

using testing_support::RecordingFrontEnd;
using testing_support::TestEngine;
using S = InstallState;

std::vector<data::Component> Components(int n) {
  std::vector<data::Component> list(n);
  for (int i = 0; i < n; ++i) {
    list[i].name = "c" + std::to_string(i);
    // Types run from 1 to n, all different, so a notice can be traced to its component: c0 has
    // type 1, c3 type 4.
    list[i].type = static_cast<data::ComponentType>(i + 1);
  }
  return list;
}

// The stored row of a package, as JSON; null when there is none.
nlohmann::json StoredState(const std::string& pkgname) {
  const SqliteDatabase db = OpenInstallStatesDb();
  SQLite::Statement query(*db.database, "SELECT install_state FROM install_states WHERE package_name=?");
  // SQLite counts bound parameters from 1 but result columns from 0.
  query.bind(1, pkgname);
  return query.executeStep() ? nlohmann::json::parse(query.getColumn(0).getString()) : nlohmann::json();
}

struct TaskRun {
  // Declared before engine on purpose: members are built in this order, and the engine's
  // initialiser reads front_end.
  std::shared_ptr<RecordingFrontEnd> front_end = MakeFrontEnd<RecordingFrontEnd>();
  std::shared_ptr<TestEngine> engine;
  explicit TaskRun(TestEngine::Script script) : engine(std::make_shared<TestEngine>(front_end, std::move(script))) {
    // The two refer to each other, so this second link can be made only once the engine exists.
    front_end->SetInstall(engine);
  }
  void Exec() { front_end->Exec(); }
};

class InstallImplTest : public ::testing::Test {
 protected:
  // The global configuration outlives a test in the same process, so the fields that steer a run
  // are set back before each one.
  void SetUp() override {
    PathManager::Instance().Init(u"Velmora");
    g_global_config->install_action = 0;
    g_global_config->exit_code = 0;
    g_global_config->sdk_product = "";
    g_global_config->install_config.app_id = "com.example.app";
  }
};

TEST_F(InstallImplTest, InstallingNoticesCarryTypeShareAndCount) {
  g_global_config->install_action = 2;
  TaskRun run({.components = Components(4)});
  run.Exec();
  std::vector<InstallNotifyInfo> installing;
  for (const auto& n : run.front_end->notices())
    if (n.state == S::Installing) installing.push_back(n);
  // The loop below indexes four entries, so a missing notice must end the test here.
  ASSERT_EQ(installing.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(installing[i].type, static_cast<data::ComponentType>(i + 1));
    // The share counts the component just named as done: of four, the notices say 25, 50, 75 and
    // 100.
    EXPECT_DOUBLE_EQ(*installing[i].percent, 25.0 * (i + 1));
    EXPECT_EQ(installing[i].count, 4u);
  }
  for (const auto& n : run.front_end->notices()) {
    if (n.state == S::Installing) continue;
    // For the other states the three optional fields must be unset, not zero, since a reader tests
    // for their presence.
    EXPECT_FALSE(n.type || n.percent || n.count) << static_cast<int>(n.state);
  }
}

TEST_F(InstallImplTest, TheStoreKeepsTheCanonicalStateUnderThePackageName) {
  const struct {
    int32_t action;
    std::string sdk_product;
    std::string pkgname;
    std::string stored;
  } cases[] = {
      {0, "", "com.example.app", "Installed"},
      {1, "abc", "com.velmorasdk.install.abc", "paused"},  // "complete" was the last stored notice
      {0, "abc", "com.example.app", "Installed"},
  };
  // The package name depends on the action and the SDK product together. With product abc, action
  // 1 files the row under the SDK's name, but action 0 still uses the app's id, so the third case
  // writes the same row as the first.
  for (const auto& c : cases) {
    g_global_config->install_action = c.action;
    g_global_config->sdk_product = c.sdk_product;
    g_global_config->rid = "rid-1";
    TaskRun run({.components = Components(1)});
    run.Exec();
    const auto row = StoredState(c.pkgname);
    // A missing row comes back as null, and a constant null can't be indexed by key, so the test
    // has to stop first.
    ASSERT_TRUE(row.is_object()) << c.pkgname;
    EXPECT_EQ(row["status"], c.stored);
    EXPECT_EQ(row["pkgname"], c.pkgname);
    // The product is recorded as the source even when the row goes by the app's id.
    EXPECT_EQ(row["source"], c.sdk_product);
    EXPECT_EQ(row["recommend_id"], "rid-1");
    EXPECT_EQ(row["installing_market"], true);
    EXPECT_EQ(row["notify_source"], 2);
    // The exact number of keys shows a field added or lost that no check above names.
    EXPECT_EQ(row.size(), 13u);
  }
}

TEST_F(InstallImplTest, PackageStatesNameThePackageAndPrintThePercentLikePrintf) {
  auto front_end = MakeFrontEnd<RecordingFrontEnd>();
  TestEngine engine(front_end, {});
  // The flag picks the name: true joins the SDK prefix and abc, false takes the app id as passed.
  const struct {
    bool sdk_download;
    float percent;
    std::string pkgname, percent_text;
  } cases[] = {
      {true, 0.0f, "com.velmorasdk.install.abc", ""},
      {true, 0.5f, "com.velmorasdk.install.abc", "0.500000"},
      {false, 0.523f, "com.example.app", "0.523000"},
      {false, std::nanf(""), "com.example.app", "nan"},
  };
  for (const auto& c : cases) {
    engine.NotifyPackageState("paused", c.sdk_download, "abc", "com.example.app", "r", c.percent, "5", "10");
    const auto row = StoredState(c.pkgname);
    // Zero is written as an empty text. Other values get six decimals like printf's %f, so 0.523f
    // gives 0.523000, and not-a-number gives nan.
    EXPECT_EQ(row["percent"], c.percent_text);
    EXPECT_EQ(row["completedLength"], "5");
    EXPECT_EQ(row["totalLength"], "10");
    EXPECT_EQ(row["source"], "abc");
  }
}

TEST_F(InstallImplTest, AFailureEndsInInstallErrorWithoutDone) {
  // One failure comes in the Active state, the other while a component is installed; both must end
  // alike.
  for (const S fail_in : {S::Active, S::Installing}) {
    g_global_config->exit_code = 0;
    TaskRun run({.components = Components(1), .fail_in = fail_in, .fail_code = 7});
    run.Exec();
    const auto states = run.front_end->states();
    EXPECT_EQ(states.back(), S::InstallError);
    // A front end that waits for Done would take the run for a success.
    EXPECT_EQ(std::count(states.begin(), states.end(), S::Done), 0);
    EXPECT_EQ(run.engine->state(), S::InstallError);
    // The store has no word of its own for the failure here: the row reads paused.
    EXPECT_EQ(StoredState("com.example.app")["status"], "paused");
  }
}

TEST_F(InstallImplTest, AStopEndsInRemovedAndLeavesTheStoredRowAlone) {
  PackageInstallState earlier;
  earlier.pkgname = "com.example.app";
  earlier.status = "Installed";
  // A row from an earlier run, put in first so that a write by the stopped run would show.
  ASSERT_TRUE(SaveInstallState(OpenInstallStatesDb(), earlier));

  // The scripted engine waits for a command, so the stop meets a run that is still going on.
  TaskRun run({.wait_for_control = true});
  ASSERT_TRUE(run.front_end->StartWorker());
  run.engine->Stop();
  run.front_end->Exit();
  // The whole sequence is compared: a stop ends in Removed, with neither Done nor InstallError on
  // the way.
  EXPECT_EQ(run.front_end->states(), (std::vector<S>{S::Start, S::Removed}));
  EXPECT_EQ(g_global_config->exit_code, 102);
  EXPECT_EQ(StoredState("com.example.app")["status"], "Installed");
}

TEST_F(InstallImplTest, NoticesWithoutAFrontEndStillReachTheStore) {
  auto front_end = MakeFrontEnd<RecordingFrontEnd>();
  TestEngine engine(front_end, {.components = Components(1)});
  // Lets go of the test's only reference before the run. Storing the state must not depend on
  // someone receiving the notices.
  front_end.reset();
  g_global_config->install_action = 2;
  EXPECT_EQ(engine.Run(), 0);
  EXPECT_EQ(StoredState("com.example.app")["status"], "Installed");
}

// A failed run removes the product key only when it made the product's registry state itself.
// IsProductInstalled is decided once per process, so each case is a test of its own.
class BadExitTest : public InstallImplTest {
 protected:
  // One key in both roots, with a different value in each, so that KeyExists can tell which of
  // them was removed.
  void PutProductKeys() {
    const std::u16string key = PathManager::Instance().GetRegistryKey(ProductKind::Other);
    ASSERT_TRUE(RegWriteString(RegRoot::kLocalMachine, key, u"InstallPath", u"C:\\Velmora"));
    ASSERT_TRUE(RegWriteString(RegRoot::kCurrentUser, key, u"Mark", u"x"));
  }
  // Makes the machine look installed in both respects: a version in the registry and the two
  // programs on disk. ofstream creates files but no folders, so the folder must be there already.
  void MakeInstalledProduct() {
    const std::u16string kind_key = PathManager::Instance().GetRegistryKey(ProductKind::Velmora);
    ASSERT_TRUE(RegWriteString(RegRoot::kLocalMachine, kind_key, u"Version", u"5.1.0.0"));
    const auto folder = *platform::ToHostPath(PathManager::Instance().GetKindAppFolder(ProductKind::Velmora));
    for (const char* file : {"VelmoraStore.exe", "Velmora.exe"}) std::ofstream(folder / file) << "x";
  }
  bool KeyExists(RegRoot root) {
    const std::u16string key = PathManager::Instance().GetRegistryKey(ProductKind::Other);
    // The empty default stands for absent; the values written by PutProductKeys are not empty.
    return RegReadString(root, key, root == RegRoot::kLocalMachine ? u"InstallPath" : u"Mark", u"") != u"";
  }
  int32_t FailARun() {
    // Fails while installing, when the download is past. The code 3 must come back as the process
    // exit code.
    TaskRun run({.components = Components(1), .fail_in = S::Installing, .fail_code = 3});
    run.Exec();
    return g_global_config->exit_code;
  }
};

TEST_F(BadExitTest, AFirstInstallThatFailsRemovesTheProductKeyInBothRoots) {
  PutProductKeys();
  EXPECT_EQ(FailARun(), 3);
  EXPECT_FALSE(KeyExists(RegRoot::kLocalMachine));
  EXPECT_FALSE(KeyExists(RegRoot::kCurrentUser));
}

TEST_F(BadExitTest, AFailedRunOnAnInstalledMachineKeepsTheWorkingInstallation) {
  PutProductKeys();
  // Has to come before the run, because the answer to whether a product is installed is not asked
  // again later.
  MakeInstalledProduct();
  EXPECT_EQ(FailARun(), 3);
  // The failed run leaves the keys of the earlier installation in both roots.
  EXPECT_TRUE(KeyExists(RegRoot::kLocalMachine));
  EXPECT_TRUE(KeyExists(RegRoot::kCurrentUser));
}

}  // namespace
