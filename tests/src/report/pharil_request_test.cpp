// A report request: packing, one attempt against the collector, the outcome posted to the
// transport, and the next attempt telling the host its count.
#include "src/report/pharil_request.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "foundation/deployment_settings.h"
#include "platform/machine_root.h"
#include "src/report/transport_mgr.h"
#include "tests/src/report/support/collector.h"
#include "tests/src/report/support/report_client_setup.h"
#include "tests/support/test_root.h"

namespace {

// GoogleTest builds a new fixture for each test, and root_ exists before SetUp runs, so the client
// is configured inside that test's own machine root.
class PharilRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::ConfigureReportClient(); }
  testing_support::ScopedMachineRoot root_;
};

TEST_F(PharilRequestTest, ARefusedEventIsRetriedWithItsAttemptCount) {
  testing_support::CollectorOptions options;
  // The fault applies once: the first answer carries the verdict -1, and the second attempt gets a
  // normal one.
  options.faults = {{{"fault", "result"}, {"result", -1}, {"times", 1}}};
  testing_support::Collector collector(options);
  const auto request = MakePharilRequest("retry_probe", {{"report_count", "0"}, {"log_id", "L"}});
  request->Run_Request();  // refused: the failure is posted
  // Run_Request only posts the failure. Running the posted tasks here, on the test's thread, is
  // what moves the parameter from "0" to "1" before the next attempt.
  TransportMgr::GetInstance().RunPostedTasks();
  EXPECT_EQ(request->params["report_count"], "1");
  EXPECT_TRUE(request->Attempt());
  // The member counts attempts made, while the parameter sent along counts those before the one
  // carrying it, so after two attempts they stand at 2 and "1".
  EXPECT_EQ(request->report_count, 2);

  const auto lines = collector.WaitForLines(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["event"]["params"]["report_count"], "0");
  EXPECT_EQ(lines[1]["event"]["params"]["report_count"], "1");
}

TEST_F(PharilRequestTest, AttemptsFailWithoutAHostOrAPayload) {
  // The unnamed stream is destroyed at the end of the statement, so the file is complete before
  // the next line runs. The .invalid domain is reserved and does not resolve.
  std::ofstream(platform::MachineFile("deployment.json")) << R"({"report_host": "report.velmora.invalid"})";
  const auto unresolvable = MakePharilRequest("probe", {});
  ASSERT_FALSE(unresolvable->payload.empty());
  EXPECT_FALSE(unresolvable->Attempt());

  std::ofstream(platform::MachineFile("deployment.json")) << R"({"report_host": "127.0.0.1", "report_port": 1})";
  EXPECT_FALSE(unresolvable->Attempt());  // nothing listens there

  // An empty event code cannot be packed, which leaves the payload empty. The attempt fails, yet
  // is still counted.
  const auto unpacked = MakePharilRequest("", {});
  EXPECT_TRUE(unpacked->payload.empty());
  EXPECT_FALSE(unpacked->Attempt());
  EXPECT_EQ(unpacked->report_count, 1);
}

TEST_F(PharilRequestTest, OnlyAnEmptyAnswerOrAVerdictOtherThanMinusOneIsAnAcceptance) {
  const auto request = MakePharilRequest("probe", {});
  EXPECT_TRUE(request->CheckResponse(""));
  // The explicit length matters: the literal starts with a NUL, and without the 4 it would become
  // an empty string, which is accepted.
  EXPECT_FALSE(request->CheckResponse(std::string("\x00\x04\r\n", 4)));  // a frame with nothing in it
  EXPECT_FALSE(request->CheckResponse("not a frame at all"));
}

}  // namespace
