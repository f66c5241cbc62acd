// Diagnosis runs against velmora-devserver: at most one package a minute, each uploaded with the
// form's fields under its remote path and removed afterwards; a refused upload is logged.
#include "diagnosis/diagnosis_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "foundation/path_manager.h"
#include "platform/win_path.h"
#include "src/report/pharil_client.h"
#include "src/tool/feedback_actions.h"
#include "tests/support/devserver.h"
#include "tests/support/log_file.h"
#include "tests/support/seven_zip_listing.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;

// Drives StartDiagnosis and Upload against a local test server and looks at both ends: the
// requests and files the server received, and the archives left in the temporary folder.
// StartDiagnosis returns the remote path at once while a worker packs, uploads and deletes, so the
// tests wait for requests and removals. Time is passed in as ticks, which lets the one-minute
// limit be tested without waiting a minute.
constexpr int64_t kSecond = 10'000'000;
// 2024-05-17 12:00:00 UTC in 100 ns ticks since 1970.
constexpr int64_t kMay17Noon = 1715947200LL * kSecond;

class DiagnosisRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be set before a run starts, so that the finished package has an uploader to go to.
    SetDiagnosisUploader(&UploadDiagnosisPackage);  // as start-up does
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    PathManager::Instance().Init(u"Velmora");
    // Packing needs this library in the product's temporary folder; it is copied anew for each
    // test.
    const fs::path library = *platform::ToHostPath(platform::JoinWindowsPath(
        PathManager::Instance().GetProductTempDir(TempDir::kInstallResources), u"7za.dll"));
    fs::copy_file("/usr/lib/p7zip/7z.so", library, fs::copy_options::overwrite_existing);
    temp_ = *platform::ToHostPath(PathManager::Instance().GetProductTempDir(TempDir::kRoot));
  }
  // Host path of the folder where the workers put their archives.
  fs::path temp_;
};

TEST_F(DiagnosisRunTest, RemotePathAndDate) {
  // Depends on the UTC zone set in SetUp; in a zone far enough ahead the same moment falls on the
  // next day.
  EXPECT_EQ(GetDateText(kMay17Noon), "2024/05/17");
  // The ticks, passed as text, serve twice: they give the date folders and the file name.
  EXPECT_EQ(MakeDiagnosisRemotePath(std::to_string(kMay17Noon)),
            "velmora/diagnosis/" + PharilClient::PharilDeviceId() + "/2024/05/17/" + std::to_string(kMay17Noon) + ".7z");
}

TEST_F(DiagnosisRunTest, AtMostOnePackageAMinuteEachUploadedAndRemoved) {
  // Has to be running before the first StartDiagnosis, whose worker may upload at any time after.
  testing_support::DevServer server;
  const std::string first = StartDiagnosis(kMay17Noon);
  // 59 seconds after the first run is inside the minute, so no package is made, yet the call still
  // returns a path of its own. 61 seconds is outside and makes the second package.
  const std::string within = StartDiagnosis(kMay17Noon + 59 * kSecond);
  const std::string after = StartDiagnosis(kMay17Noon + 61 * kSecond);
  EXPECT_NE(first, within);
  EXPECT_NE(first, after);

  const auto requests = server.WaitForRequests(2, std::chrono::seconds(60));
  ASSERT_EQ(requests.size(), 2u);
  std::set<std::string> uploaded;
  for (const auto& r : requests) {
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["path"], "/upload/callback_log");
    EXPECT_EQ(r["status"], 200);
    uploaded.insert(r["query"].get<std::string>());
    const auto& parts = r["multipart"];
    // The parts are checked by position, so their order in the form counts too; the colons belong
    // to the field names.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]["name"], "cache-control:");
    EXPECT_EQ(parts[0]["data"], "no-cache");
    EXPECT_EQ(parts[1]["name"], "content-type:");
    EXPECT_EQ(parts[1]["data"], "multipart/form-data");
    EXPECT_EQ(parts[2]["name"], "file");
    EXPECT_EQ(parts[2]["filename"], "data");
  }
  // A set, since the two workers may finish in either order. It also shows that the path of the
  // run within the minute was never uploaded.
  EXPECT_EQ(uploaded, (std::set<std::string>{"remote_path=" + first, "remote_path=" + after}));

  for (const std::string& remote : {first, after}) {
    // The server keeps an upload under its remote path, so the received file can be tested as an
    // archive.
    const fs::path kept = server.uploads_dir() / remote;
    EXPECT_TRUE(testing_support::ArchiveTestPasses(kept)) << remote;
    std::set<std::string> names;
    for (const auto& entry : testing_support::ListArchive(kept)) names.insert(entry.at("Path"));
    EXPECT_TRUE(names.count("diagnosis.log") && names.count("Application.evtx") && names.count("System.evtx"))
        << remote;
  }
  // The worker removes its archive once the upload is answered; the request log is written
  // after the answer, so the last worker may still be finishing: wait for the removal.
  const auto archive = [&](int64_t ticks) { return temp_ / ("VelmoraDiagnosis-" + std::to_string(ticks) + ".7z"); };
  for (const int64_t ticks : {kMay17Noon, kMay17Noon + 61 * kSecond}) {
    // Each archive gets up to 30 seconds; after that the loop ends and the check below fails
    // instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fs::exists(archive(ticks)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(archive(ticks)));
  }
}

TEST_F(DiagnosisRunTest, ARefusedUploadIsLoggedAndTheArchiveStillRemoved) {
  testing_support::StartInstallerLog();
  testing_support::DevServerOptions options;
  // Makes the server answer 404 to every request below /upload/.
  options.faults = nlohmann::json::array({{{"path", "/upload/*"}, {"status", 404}}});
  testing_support::DevServer server(options);
  const fs::path archive = temp_ / "refused.7z";
  // The upload does not depend on the content, so a few bytes do for an archive.
  std::ofstream(archive) << "7z bytes";
  EXPECT_FALSE(Upload("velmora/diagnosis/x/2024/05/17/1.7z", platform::ToWindowsPath(archive)));
  EXPECT_FALSE(fs::exists(archive));
  // Error code 0 beside 404 means the transfer itself worked and the server refused it. WaitForLog
  // waits for the message; the find then also demands its "[Upload]" tag.
  EXPECT_NE(testing_support::WaitForLog("upload diagnosis fail, error code [0], http code [404]")
                .find("[Upload]: upload diagnosis fail, error code [0], http code [404]"),
            std::string::npos);
  // No archive: nothing is sent.
  EXPECT_FALSE(Upload("velmora/diagnosis/x/2024/05/17/2.7z", platform::ToWindowsPath(archive)));
  // The one request is the refused upload from above; the call without an archive must not add a
  // second.
  EXPECT_EQ(server.WaitForRequests(1).size(), 1u);
}

}  // namespace
