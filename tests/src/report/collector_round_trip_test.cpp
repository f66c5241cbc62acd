// Events packed by the client, decoded field by field by velmora-collector with its private key,
// and the verdict the client draws from every kind of answer the collector can give.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/deployment_settings.h"
#include "src/report/pharil_request.h"
#include "src/report/session_keys.h"
#include "tests/src/report/support/collector.h"
#include "tests/src/report/support/report_client_setup.h"
#include "tests/support/test_root.h"

namespace {

using testing_support::Collector;
using Params = std::map<std::string, std::string>;

// Sends events through the client's own request objects to a collector and compares what arrives,
// and what the client makes of the reply, with fixed expectations. The first test packs one event,
// sends it with Attempt and checks the collector's JSON line from the frame down to the event. The
// second sets a fault for each case and calls Upload and CheckResponse separately, so that a
// transport failure and a rejected answer can be told apart. Each test gets its own machine root
// and configures the client before its body runs.
class CollectorRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::ConfigureReportClient(); }
  testing_support::ScopedMachineRoot root_;
};

TEST_F(CollectorRoundTrip, CollectorDecodesEveryFieldOfAPackedEvent) {
  Collector collector;
  const Params params = {{"event_time", "1714972089010"},
                         {"note", "a=b&c|d+e"},
                         {"lines", "one\r\ntwo"},
                         {"percent", "100%"},
                         {"name", "\xE4\xB8\xAD\xE6\x96\x87"},
                         {"empty", ""}};
  const auto request = MakePharilRequest("installer_start", params);
  ASSERT_FALSE(request->payload.empty());
  ASSERT_TRUE(request->Attempt());

  // The size must be asserted before lines[0] is read, since an index into an empty result would
  // be undefined.
  const auto lines = collector.WaitForLines(1);
  ASSERT_EQ(lines.size(), 1u);
  const nlohmann::json& line = lines[0];
  EXPECT_FALSE(line.contains("error")) << line.dump();
  // The announced length counts the whole payload, its own prefix included, and not just the part
  // that follows it.
  EXPECT_EQ(line["frame"]["announced"], request->payload.size());
  EXPECT_EQ(line["frame"]["size"], request->payload.size());
  EXPECT_TRUE(line["frame"]["crlf"]);

  // json::array makes a list of name and value pairs here, not an object, so the comparison also
  // fixes the order of the header fields.
  const nlohmann::json header = nlohmann::json::array(
      {{"sdk_platform", "2"}, {"encr_type", "rsapost"}, {"version", "v2"}, {"cmd", "request_v2"},
       {"phr_key", GetSessionKeys().wrapped_key}, {"vrp_version", "3.0"}, {"TYPE_COMPRESS", "2"}});
  EXPECT_EQ(line["header"], header);
  EXPECT_EQ(GetSessionKeys().wrapped_key.size(), 172u);
  // Equality here shows that the collector recovered the very key the client holds for this
  // session.
  EXPECT_EQ(line["session_key"], GetSessionKeys().key);

  const nlohmann::json package = {{"version", 2},     {"app_key", testing_support::kTestAppKey},
                                  {"tag2", ""},       {"sdk_version", "1.1.2.3"},
                                  {"tag5", ""},       {"tag6", nlohmann::json::object()},
                                  {"tag7", ""},       {"tag8", ""},
                                  {"tag9", ""},       {"platform", "win"},
                                  {"event_count", 1}};
  EXPECT_EQ(line["package"], package);

  // Values are rewritten on the way: "a=b&c|d+e" becomes "a%3Db%26c%7Cd%2Be", while the percent
  // sign of "100%" stays as it is, and CR and LF become one blank each. The event time appears
  // twice, as text in params and as a number beside them.
  const nlohmann::json event = {
      {"tag0", ""}, {"tag1", ""}, {"tag2", ""}, {"event_code", "installer_start"}, {"tag4", 0},
      {"params",
       {{"event_time", "1714972089010"}, {"note", "a%3Db%26c%7Cd%2Be"}, {"lines", "one  two"},
        {"percent", "100%"}, {"name", "\xE4\xB8\xAD\xE6\x96\x87"}, {"empty", ""}}},
      {"event_time", 1714972089010}, {"tag8", true}, {"tag9", 1}, {"tag10", ""}};
  EXPECT_EQ(line["event"], event);
}

TEST_F(CollectorRoundTrip, EachAnswerGivesItsVerdict) {
  Collector collector;
  struct Case {
    const char* name;
    nlohmann::json rules;
    bool uploaded;  // the package went out and the host closed after its answer
    bool accepted;  // the event counts as delivered
  };
  // Of the packages that went out, only result -1 and the undecodable answer leave the event
  // undelivered; a missing answer or a wrong frame length still counts as delivered.
  const Case cases[] = {
      {"result 0", nlohmann::json::array(), true, true},
      {"result -1", {{{"fault", "result"}, {"result", -1}}}, true, false},
      {"result -2", {{{"fault", "result"}, {"result", -2}}}, true, true},
      {"refused", {{{"fault", "refuse"}}}, false, false},
      {"reset mid-frame", {{{"fault", "reset"}, {"reset_after", 20}}}, false, false},
      {"silent", {{{"fault", "silent"}}}, false, false},
      {"closed without answer", {{{"fault", "close"}}}, true, true},
      {"wrong frame length", {{{"fault", "wrong_length"}}}, true, true},
      {"undecodable answer", {{{"fault", "garbage"}}}, true, false},
      {"slow answer", {{{"fault", "slow"}, {"delay_ms", 300}}}, true, true},
  };
  const std::string host = deployment::Get(deployment::kReportHost);
  const auto port = static_cast<int32_t>(deployment::GetInt(deployment::kReportPort, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    collector.SetFaults(c.rules);
    const auto request = MakePharilRequest("fault_probe", {{"k", "v"}});
    std::string response;
    const bool uploaded = request->uploader->Upload(host, port, request->payload, response);
    EXPECT_EQ(uploaded, c.uploaded);
    // A failed upload leaves no answer to judge, so the accepted value of those rows is not
    // checked.
    if (uploaded) {
      EXPECT_EQ(request->CheckResponse(response), c.accepted);
    }
  }
}

}  // namespace
