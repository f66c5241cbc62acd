// The device-identifier library: the JSON text of its parameters, and loading only a signed one.
#include "report_events/vexal_sdk.h"

#include <gtest/gtest.h>

#include "foundation/module_info.h"
#include "platform/win_path.h"
#include "tests/report_events/facts_fixture.h"
#include "tests/support/file_bytes.h"

namespace {

// The embedded-NUL case is built with an explicit length of 9, because a plain literal would
// already end at the NUL and never hand the escaper the bytes after it.
TEST(VexalJson, EscapesValuesAndKeepsKeys) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"plain \xe4\xb8\xad", "plain \xe4\xb8\xad"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {"\x01\x1f", "\\u0001\\u001F"},
      {std::string("cut\0here\n", 9), "cut"},  // with escapes, copying stops at a NUL
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeJsonString(c.in), c.out);
  EXPECT_EQ(MapToJsonText({{"GUID", "abc"}}), "{\"GUID\":\"abc\"}");
  // The pairs go in as b, a and come out as a, b, so the text follows key order rather than the
  // order in which the caller listed them.
  EXPECT_EQ(MapToJsonText({{"b", "\""}, {"a", "1"}}), "{\"a\":\"1\",\"b\":\"\\\"\"}");
}

class VexalLibrary : public testing_support::FactsTest {
 protected:
  // Each test gets its own log path in a new temporary folder, so the calls it searches for cannot
  // have been written by an earlier test. The variable has to be set before a test body loads the
  // library.
  void SetUp() override {
    FactsTest::SetUp();
    log_ = testing_support::MakeTempDir("vexal") / "calls.log";
    ::setenv("VEXAL_FIXTURE_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VEXAL_FIXTURE_LOG");
    ::unsetenv("VEXAL_FIXTURE_REFUSE_FLAG1");
    FactsTest::TearDown();
  }
  std::string Calls() const { return testing_support::ReadFileBytes(log_); }

  std::filesystem::path log_;
};

TEST_F(VexalLibrary, SetUpCodes) {
  // The folder of the running test module is where the signed library stands; the empty folder
  // beside it gives the case where a folder is known but holds no library.
  const std::u16string build_bin = GetCurrentModuleDir();
  const std::u16string empty_folder = platform::ToWindowsPath(testing_support::MakeTempDir("no-vexal"));
  struct Case {
    const char* what;
    bool trusted;
    std::optional<std::u16string> folder;
    int32_t code;
  };
  const Case cases[] = {
      {"no folder", true, std::nullopt, kVexalNoFolder},
      {"no library there", true, empty_folder, kVexalNoLibrary},
      {"a library of no trusted signer counts as one that does not load", false, build_bin, kVexalLoadFailed},
      {"the signed library sets up", true, build_bin, kVexalOk},
  };
  for (const Case& c : cases) {
    // The environment outlives an iteration, so each case sets or clears the trusted signers
    // itself. Without the unset, trust left over from an earlier case would let the library load
    // and the untrusted case would return the wrong code.
    if (c.trusted) TrustBuildSigner();
    else ::unsetenv("VELMORA_TRUSTED_SIGNERS");
    VexalSdk sdk;
    // The quote inside g"1 is deliberate: it would break the JSON if it were passed on raw, and
    // the log check after the loop looks for its escaped form.
    EXPECT_EQ(sdk.Init({{"GUID", "g\"1"}}, true, c.folder), c.code) << c.what;
  }
  // The parameter reached the library escaped, with the app key of the deployment settings.
  EXPECT_NE(Calls().find("a1 key=VELMORAAPPKEY001 zero=0 params={\"GUID\":\"g\\\"1\"} flag=1"), std::string::npos)
      << Calls();
}

const std::string& DeviceId() {
  static const std::string id = "0123456789abcdef0123456789abcdef";
  return id;
}

TEST_F(VexalLibrary, FallsBackToAnEmptySetUpAndCachesTheIdentifier) {
  TrustBuildSigner();
  ::setenv("VEXAL_FIXTURE_REFUSE_FLAG1", "1", 1);
  // With flag 1 refused, GetVexalId first tries the GUID from this source with flag 1, then sets
  // up again with empty parameters and flag 0. Both attempts must show up in the log.
  SetVexalDeviceIdSource(&DeviceId);
  const std::string id = GetVexalId();
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(GetVexalId(), id);
  const std::string calls = Calls();
  EXPECT_NE(calls.find("params={\"GUID\":\"0123456789abcdef0123456789abcdef\"} flag=1"), std::string::npos) << calls;
  EXPECT_NE(calls.find("params= flag=0"), std::string::npos) << calls;
  // b was asked once: the second identifier came from the cache.
  EXPECT_EQ(calls.find("\nb\n"), calls.rfind("\nb\n")) << calls;
}

// The first two calls run without a trusted signer and fail. Trusting the signer afterwards is
// enough for the next call to succeed, which shows that a failed set-up is not remembered.
TEST_F(VexalLibrary, WithoutTrustNoIdentifierAndEveryCallTriesAgain) {
  EXPECT_EQ(GetVexalId(), "");
  EXPECT_FALSE(InitVexal());
  TrustBuildSigner();
  EXPECT_FALSE(GetVexalId().empty());
}

}  // namespace
