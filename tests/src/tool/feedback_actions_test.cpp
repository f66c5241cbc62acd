// The feedback actions as the browser and the clipboard see them: the form's URL with the
// machine's facts, every value percent-encoded; links opened only when they are safe to open;
// the note that names the diagnosis package.
#include "src/tool/feedback_actions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "foundation/path_manager.h"
#include "foundation/system_detection.h"
#include "foundation/text_convert.h"
#include "foundation/url_protocol.h"
#include "platform/clipboard.h"
#include "platform/win_path.h"
#include "src/common/data/feedback_config_fetcher.h"
#include "src/global_config.h"
#include "tests/support/log_file.h"
#include "tests/support/test_child.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;
using testing_support::PlaceTestChild;

// Turns %XX into its byte and copies everything else, so a plus sign stays a plus sign. A percent
// sign with fewer than two characters after it is copied as it stands; two characters that are not
// hex make std::stoi throw and fail the test.
std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      // Steps over the two digits; the loop's own increment steps over the percent sign.
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The query's values, decoded, in order of appearance.
std::vector<std::pair<std::string, std::string>> QueryOf(const std::string& url) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Without a question mark, npos + 1 wraps to 0 and the whole text is taken as the query.
  const std::string query = url.substr(url.find('?') + 1);
  size_t at = 0;
  // The comparison includes the end so that an empty last pair is kept: for "a=1&", at becomes 4,
  // equal to the size, and one more, empty pair is added.
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(at, end - at);
    const size_t eq = pair.find('=');
    // Decoding comes after the split, so an encoded & or = inside a value cannot cut it. Names are
    // left undecoded, which makes an escaped name visible to the tests. A pair without = gives its
    // whole text as both name and value.
    pairs.emplace_back(pair.substr(0, eq), PercentDecode(pair.substr(eq + 1)));
    at = end + 1;
  }
  return pairs;
}

// Fixes the facts that go into the form's URL and puts a recording program in the browser's place,
// so a test can compare whole URLs and see what was really opened.
class FeedbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PathManager::Instance().Init(u"Velmora");
    ::setenv("VELMORA_SUPPORT_HOST", "support.test", 1);
    ::setenv("VELMORA_SUPPORT_IMAGE_HOST", "img.test", 1);
    // The adapters are listed out of order and with a duplicate on purpose: the form is expected
    // to show them sorted and once each, as "Alpha GPU;Zeta GPU".
    std::ofstream(testing_support::TestMachineRoot() / "machine.json")
        << R"({"display_adapters": [{"description": "Zeta GPU"}, {"description": "Alpha GPU"}, {"description": "Zeta GPU"}],
              "total_memory_bytes": 17072495001,
              "os_version": "10.0.19045"})";  // 15.9 GiB
    saved_version_ = g_global_config->install_config.version;
    // Links open through the handlers of their schemes: a program that writes what it got.
    PlaceTestChild(*platform::ToHostPath(kBrowser), {{"args_out", args_file_.string()}});
    // Both schemes lead to the same program, so an http link that was opened by mistake would be
    // recorded as well.
    RegisterUrlProtocol(u"https", u"browser", kBrowser);
    RegisterUrlProtocol(u"http", u"browser", kBrowser);
  }
  // The configuration is global to the process. The codes go back to 0 because they are part of
  // the error code text, and a left-over value would change the URLs of a later test.
  void TearDown() override {
    g_global_config->install_config.version = saved_version_;
    g_global_config->exit_code = 0;
    g_global_config->detail_code_0 = 0;
    fs::remove(testing_support::TestMachineRoot() / "machine.json");
  }

  // The URL the browser was started with, once it has run.
  std::string OpenedUrl() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(args_file_);
      // With exceptions turned off, a file that is missing or only half written parses to a
      // discarded value, which is not an array, so the loop simply tries again.
      const auto args = nlohmann::json::parse(in, nullptr, false);
      // Exactly one argument is accepted: a URL that was split on its way to the program would
      // never match.
      if (args.is_array() && args.size() == 1) {
        // Removed so that the next call waits for a new start of the browser and does not return
        // this URL again.
        fs::remove(args_file_);
        return args[0].get<std::string>();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After ten seconds the result is empty, which matches no expected link and gives QueryOf a
    // single empty pair.
    return {};
  }

  static constexpr char16_t kBrowser[] = u"C:\\Program Files\\Browser\\browser.exe";
  // Each test has its own fixture object, so each gets a new folder and cannot read the arguments
  // of another test's browser.
  fs::path args_file_ = testing_support::MakeTempDir("browser") / "args.json";
  std::string saved_version_;
};

TEST_F(FeedbackTest, TheFormUrlCarriesTheMachineFactsPercentEncoded) {
  std::string brand;
  GetCpuInfo(brand);
  const std::string url = BuildFeedbackUrl("0123456789abcdef0123456789abcdef", "velmora-install",
                                           "code-0-d0-0-d1-0-d2-0-d3-0", "", "");
  ASSERT_TRUE(url.starts_with("https://support.test/product/100200?nickname="));
  // These characters occur in the raw values as quotes and separators, so finding one in the URL
  // means that a value was not encoded.
  EXPECT_EQ(url.find_first_of("\"| ;"), std::string::npos) << url;
  // The nickname ends in the last four characters of the id. The 15.9 GiB of memory are cut to 15,
  // not rounded. The brand is taken through c_str(), which drops whatever follows its first zero
  // byte. The empty last argument gives the composed client version.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"nickname", "隐士cdef"},
      {"avatar", "\"https://img.test/static/desktop/img/products/def-product-logo.png\""},
      {"openid", "0123456789abcdef0123456789abcdef"},
      {"clientInfo", std::string(brand.c_str()) + "|Alpha GPU;Zeta GPU|15"},
      {"clientVersion", WideToUtf8(PathManager::Instance().GetProductVersion()) + "|1.0.0.0|Halvorn"},
      {"osVersion", "windows|10.0.19045"},
      {"customInfo", "velmora-install|code-0-d0-0-d1-0-d2-0-d3-0|null|null|null|0"},
  };
  EXPECT_EQ(QueryOf(url), expected);
  // A value with the query's own separators stays one value.
  EXPECT_EQ(QueryOf(BuildFeedbackUrl("ab", "t", "a&b=c", "", "5.1.0.7"))[0].second, "隐士ab");
  // A version given as the last argument replaces the whole composed client version.
  EXPECT_EQ(QueryOf(BuildFeedbackUrl("ab", "t", "a&b=c", "", "5.1.0.7"))[4].second, "5.1.0.7");
  // Left unencoded, the & would have ended this value at "t|a".
  EXPECT_EQ(QueryOf(BuildFeedbackUrl("ab", "t", "a&b=c", "", "5.1.0.7"))[6].second, "t|a&b=c|null|null|null|0");
}

TEST_F(FeedbackTest, ThePageWithoutDiagnosisNamesTheErrorAndLeavesTheClipboard) {
  g_global_config->exit_code = 2;
  g_global_config->detail_code_0 = 12002;
  EXPECT_EQ(MakeErrorCodeText(), "code-2-d0-12002-d1-0-d2-0-d3-0");
  // The clipboard may already hold text, so the test compares before and after and does not expect
  // it to be empty.
  const auto clipboard_before = platform::ClipboardData(platform::kClipboardText);
  OpenFeedbackPage(false);
  const auto query = QueryOf(OpenedUrl());
  // Stops the test before query[6] is read, as a browser that never ran leaves only one pair.
  ASSERT_EQ(query.size(), 7u);
  EXPECT_EQ(query[6].second, "velmora-install|code-2-d0-12002-d1-0-d2-0-d3-0|null|null|null|0");
  EXPECT_EQ(platform::ClipboardData(platform::kClipboardText), clipboard_before);
}

TEST_F(FeedbackTest, ThePageWithDiagnosisNamesThePackageInTheFormAndOnTheClipboard) {
  testing_support::StartInstallerLog();
  g_global_config->exit_code = 2;
  OpenFeedbackPage(true);
  const auto query = QueryOf(OpenedUrl());
  ASSERT_EQ(query.size(), 7u);
  const std::string custom = query[6].second;
  // Takes the text between the first two bars: in "t|abc|null" they stand at 1 and 5, so three
  // characters are read from position 2. With a diagnosis this field holds the package's path, and
  // the error code text goes to the clipboard.
  const std::string remote = custom.substr(custom.find('|') + 1, custom.find('|', custom.find('|') + 1) - custom.find('|') - 1);
  EXPECT_TRUE(remote.starts_with("velmora/diagnosis/")) << remote;
  EXPECT_EQ(platform::ClipboardData(platform::kClipboardText),
            "Diagnosis Path: " + remote + "\nChannel Id: " +
                std::to_string(static_cast<uint32_t>(PathManager::Instance().GetChannelId())) +
                "\ncode-2-d0-0-d1-0-d2-0-d3-0");
  // The package's worker (no 7-Zip library here: it packs nothing) must be done before the
  // process ends: it has logged the failed packing and removed its work folder.
  testing_support::WaitForLog("diagnosis packing failed", std::chrono::seconds(120));
  const fs::path temp = *platform::ToHostPath(PathManager::Instance().GetProductTempDir(TempDir::kRoot));
  // Adds one for each entry whose name has the work folder's prefix; the lambda reads the folder
  // anew at each call, so it can be polled.
  const auto work_folders = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(temp)) n += e.path().filename().string().starts_with("VelmoraDiagnosis-");
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (work_folders() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(work_folders(), 0);
}

TEST_F(FeedbackTest, OnlyHttpsLinksOrTheGroupsOwnHttpHostAreOpened) {
  testing_support::StartInstallerLog();
  const std::string group_link = ZVGroupCfg().zv_group_link;  // the built-in one, over http
  ASSERT_TRUE(group_link.starts_with("http://"));
  struct Case {
    std::string link;
    bool opened;
  } const cases[] = {
      {"https://group.example/join?id=1", true},
      {group_link, true},
      {"http://elsewhere.example/join", false},
      {"http://" + group_link.substr(7, group_link.find('/', 7) - 7) + "@elsewhere.example/", false},
      {"file:///etc/passwd", false},
  };
  for (const Case& c : cases) {
    OpenFeedbackLink(c.link, false);
    // An opened link is proved by the browser's arguments, a refused one by its log line, which
    // spares the full wait for a browser that should not start.
    if (c.opened)
      EXPECT_EQ(OpenedUrl(), c.link);
    else
      EXPECT_NE(testing_support::WaitForLog("feedback link refused, not https nor the group's own http host: " + c.link)
                    .find(c.link),
                std::string::npos);
  }
}

}  // namespace
