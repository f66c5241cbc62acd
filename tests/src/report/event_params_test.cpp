// The parameter map of an event: which value wins, the fixed keys, getters that fail, and the
// event counter in its ini file, counted per program file name across processes.
#include "src/report/event_params.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <stdexcept>

#include "platform/known_folders.h"
#include "platform/win_path.h"
#include "src/report/pharil_client.h"
#include "src/report/utils/pharilutils.h"
#include "tests/src/report/support/report_client_setup.h"
#include "tests/src/report/support/report_peer.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_root.h"

namespace {

// Checks how an event's parameter map is put together from the caller's values, common parameters,
// fixed keys and getters, and how the event counter carries on through its ini file. The map tests
// call PrepareParams in this process through a subclass that makes it public. The counter tests
// run copies of a peer program under chosen file names, hand each a JSON job as its argument and
// read the JSON file it leaves. Common parameters and getters are set through static functions, so
// they belong to the process and not to one client object.
class ParamsProbe : public PharilClient {
 public:
  using PharilClient::PrepareParams;
};

class EventParams : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::ConfigureReportClient(); }
  // Getters override every other source, so one left over from a test could change the parameters
  // seen by the next.
  void TearDown() override { PharilClient::set_common_param_getters({}); }
  testing_support::ScopedMachineRoot root_;
};

TEST_F(EventParams, FixedKeysOverCommonOverTheCallersAndGettersOverAll) {
  // The byte E9 is one character in code page 1252 and must come out as the two bytes C3 A9,
  // whether it came from a common parameter, a getter or the caller.
  PharilClient::set_common_params(
      {{"probe_common", "common"}, {"probe_both", "common"}, {"A99", "N"}, {"probe_ansi", "caf\xE9"}});
  PharilClient::set_common_param_getters(
      {{"platform", [] { return std::string("getter"); }}, {"probe_getter", [] { return std::string("caf\xE9"); }}});
  const auto params = ParamsProbe::PrepareParams(
      "probe_event", {{"platform", "mac"}, {"probe_both", "caller"}, {"probe_caller", "\xE9t\xE9"}}, 1714972089010);
  const struct {
    const char* key;
    std::string want;
  } cases[] = {
      {"platform", "getter"},                 // a getter wins over everything
      {"A99", "Y"},                           // a fixed key over a common parameter
      {"probe_both", "common"},               // a common parameter over the caller's
      {"probe_caller", "\xC3\xA9t\xC3\xA9"},  // ANSI texts become UTF-8 (code page 1252)
      {"probe_ansi", "caf\xC3\xA9"},
      {"probe_getter", "caf\xC3\xA9"},
      {"event_time", "1714972089010"},
      {"A34", "1714972089010"},
      {"event_code", "probe_event"},
      {"log_version", "1.1.2.3"},
      {"report_count", "0"},
      {"A3", PharilClient::PharilDeviceId()},
      {"A50", PharilClient::PharilDeviceId()},
      {"A67", utils::WideToUtf8(utils::GetExeFileName())},
  };
  // at() throws for a missing key, so an absent parameter fails the test instead of being inserted
  // as an empty text.
  for (const auto& c : cases) EXPECT_EQ(params.at(c.key), c.want) << c.key;
  EXPECT_TRUE(std::regex_match(params.at("log_id"), std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
  EXPECT_TRUE(std::regex_match(PharilClient::PharilDeviceId(), std::regex("[0-9a-f]{32}")));
  EXPECT_EQ(PharilClient::common_params().at("A3"), PharilClient::PharilDeviceId());  // filled in when absent
  // A given A3 stays in the common parameters, but the event still carries the device id, because
  // A3 is also a fixed key and fixed keys win over common ones.
  PharilClient::set_common_params({{"A3", "given"}});
  EXPECT_EQ(PharilClient::common_params().at("A3"), "given");
  EXPECT_EQ(ParamsProbe::PrepareParams("e", {}, 1).at("A3"), PharilClient::PharilDeviceId());
}

TEST_F(EventParams, SequenceCountsEveryEventOfTheProcess) {
  // The first number is only a baseline, as other tests in the same process may have counted
  // already. The codes a, b, a then show that one counter serves all three events.
  const int64_t first = std::stoll(ParamsProbe::PrepareParams("a", {}, 1).at("seq"));
  EXPECT_EQ(std::stoll(ParamsProbe::PrepareParams("b", {}, 1).at("seq")), first + 1);
  EXPECT_EQ(std::stoll(ParamsProbe::PrepareParams("a", {}, 1).at("seq")), first + 2);
}

TEST_F(EventParams, AGetterThatFailsCostsOnlyItsOwnParameter) {
  // The failing getters stand between two good ones, so giving up at the first failure would lose
  // d_last. Calling an empty std::function would throw as well, yet here it must simply add no
  // key.
  PharilClient::set_common_param_getters({{"a_first", [] { return std::string("1"); }},
                                          {"b_throws", []() -> std::string { throw std::runtime_error("no facts"); }},
                                          {"c_empty", std::function<std::string()>()},
                                          {"d_last", [] { return std::string("4"); }}});
  const auto params = ParamsProbe::PrepareParams("e", {{"b_throws", "caller's"}}, 1);
  EXPECT_EQ(params.at("a_first"), "1");
  EXPECT_EQ(params.at("b_throws"), "caller's");  // what it would have replaced stays
  EXPECT_EQ(params.count("c_empty"), 0u);
  EXPECT_EQ(params.at("d_last"), "4");
}

class EventCounter : public ::testing::Test {
 protected:
  // The folder name is widened character by character, which is right for ASCII names only.
  std::filesystem::path Ini(const char* folder) const {
    return *platform::ToHostPath(platform::KnownFolderPath(platform::KnownFolder::kRoamingAppData) + u"\\Halvorn\\" +
                                 std::u16string(folder, folder + std::strlen(folder)) + u"\\PEERAPPKEY000001.ini");
  }
  // The peer under another file name: its counters are its own section.
  nlohmann::json RunAs(const std::string& exe, int count, bool client = true) {
    const auto dir = testing_support::MakeTempDir("peer-" + exe);
    // copy_file throws when the target exists, so every call needs a new directory, even when the
    // same program name runs twice.
    std::filesystem::copy_file(testing_support::BuildDir() / "tests" / "report" / "report_client_peer", dir / exe);
    nlohmann::json job = {{"log_ids", {{"count", count}, {"out", (dir / "out").string()}}}};
    // Without this entry the job does not ask for a client set-up, which is how the counter is
    // tested before there is a file.
    if (client) job["client"] = {{"use_storage", 0}};
    platform::SpawnRequest request;
    request.program = dir / exe;
    request.arguments = {job.dump()};
    auto process = platform::SpawnProcess(request).process;
    // ASSERT macros need a void function, so the failure is recorded with EXPECT and the wait is
    // guarded by hand.
    EXPECT_TRUE(process.has_value());
    if (process) process->Wait();
    return testing_support::WaitForJsonFile(dir / "out");
  }
  testing_support::ScopedMachineRoot root_;
};

TEST_F(EventCounter, CountsOnFromTheFilePerProgramName) {
  std::filesystem::create_directories(Ini("PharilConfig").parent_path());
  std::filesystem::create_directories(Ini("RkConfig").parent_path());
  // Binary mode keeps each CR LF as written, since the whole file is compared byte for byte at the
  // end. The stored 41 is the last number used, so the first run yields 42 and 43.
  std::ofstream(Ini("PharilConfig"), std::ios::binary) << "[first.exe]\r\nlogid=41\r\n[second.exe]\r\nlogid=abc\r\n";
  std::ofstream(Ini("RkConfig"), std::ios::binary) << "[seq_time]\r\ntimestamp=1714972000\r\n";
  const nlohmann::json first = RunAs("first.exe", 2);
  EXPECT_EQ(first["ids"], nlohmann::json({"42", "43"}));
  EXPECT_EQ(first["seq_time"], "1714972000");
  const nlohmann::json second = RunAs("second.exe", 1);
  EXPECT_EQ(second["ids"], nlohmann::json({"1"}));  // not a number: counted from 0
  // 44 follows 43 although another program counted in between, so the number came from the file
  // and the sections did not disturb each other.
  EXPECT_EQ(RunAs("first.exe", 1)["ids"], nlohmann::json({"44"}));
  EXPECT_EQ(testing_support::ReadFileBytes(Ini("PharilConfig")),
            "[first.exe]\r\nlogid=44\r\n[second.exe]\r\nlogid=1\r\n");
}

TEST_F(EventCounter, BeforeTheSetUpThereIsNoFileAndCountingStartsAtOne) {
  const nlohmann::json got = RunAs("early.exe", 2, false);
  EXPECT_EQ(got["ids"], nlohmann::json({"1", "2"}));
  EXPECT_EQ(got["ini"], "");
  EXPECT_EQ(got["seq_time"], "");
  EXPECT_FALSE(std::filesystem::exists(Ini("PharilConfig").parent_path()));
}

}  // namespace
