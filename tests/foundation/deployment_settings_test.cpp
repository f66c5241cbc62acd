// Deployment settings: the environment over deployment.json over the built-in placeholders.
#include "foundation/deployment_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/machine_root.h"
#include "tests/support/test_root.h"

namespace {

TEST(DeploymentSettings, EnvironmentOverFileOverBuiltIn) {
  testing_support::ScopedMachineRoot root;
  EXPECT_EQ(deployment::Get(deployment::kApiHost), "api.velmora.invalid");
  EXPECT_FALSE(deployment::Find(deployment::kCaFile).has_value());

  // The unnamed stream closes at the end of this statement, so the file is complete for the next
  // call. The settings were already read once above, so the file must be looked at again.
  std::ofstream(platform::MachineFile("deployment.json"))
      << R"({"api_host":"127.0.0.1:8443","report_port":9000,"ca_file":"ca.pem","trusted_signers":["a","b"]})";
  EXPECT_EQ(deployment::Get(deployment::kApiHost), "127.0.0.1:8443");
  EXPECT_EQ(deployment::GetInt(deployment::kReportPort, 1), 9000);
  // An array comes back as its JSON text, and a relative file name is resolved against the machine
  // root.
  EXPECT_EQ(deployment::Get(deployment::kTrustedSigners), R"(["a","b"])");
  EXPECT_EQ(deployment::GetFile(deployment::kCaFile), root.path() / "ca.pem");

  setenv("VELMORA_API_HOST", "override:1", 1);
  // A bad number in the environment does not fall through to the 9000 of the file; the caller's
  // default, 7, is returned.
  setenv("VELMORA_REPORT_PORT", "not a number", 1);
  EXPECT_EQ(deployment::Get(deployment::kApiHost), "override:1");
  EXPECT_EQ(deployment::GetInt(deployment::kReportPort, 7), 7);
  // The environment belongs to the whole process and would reach later tests.
  unsetenv("VELMORA_API_HOST");
  unsetenv("VELMORA_REPORT_PORT");
}

TEST(DeploymentSettings, UnreadableFileFallsBackToBuiltIn) {
  testing_support::ScopedMachineRoot root;
  std::ofstream(platform::MachineFile("deployment.json")) << "{ not json";
  EXPECT_EQ(deployment::Get(deployment::kTestApiHost), "api-test.velmora.invalid");
  EXPECT_EQ(deployment::EnvironmentName("ca_file"), "VELMORA_CA_FILE");
}

}  // namespace
