// The installer's toasts over a recording toast back-end. The kit and its one-time set-up are
// process-wide, so each case runs in a process of its own (as ctest runs them).
#include "src/toast/system_toast.h"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/logger.h"
#include "tests/support/log_file.h"

namespace {

using WinToastLib::RecordingToastBackend;
using WinToastLib::WinToastTemplate;

// Puts a recorder in the desktop's place; the kit keeps it for the life of the process.
RecordingToastBackend* Record(bool initializes, bool shows) {
  auto backend = std::make_unique<RecordingToastBackend>(initializes, shows);
  RecordingToastBackend* seen = backend.get();
  WinToastLib::WinToast::UseBackend(std::move(backend));
  return seen;
}

// How often the log holds the line, once everything logged before this call is written.
size_t LoggedTimes(const std::string& line) {
  VLOG("toast test marker");
  const std::string text = testing_support::WaitForLog("toast test marker");
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

TEST(SystemToast, AFailedInitialisationIsLoggedAtEveryCallAndNeverRetried) {
  testing_support::StartInstallerLog();
  RecordingToastBackend* backend = Record(false, true);
  system_toast::ShowToast(u"沃岚星匣开始下载", u"second");
  system_toast::ShowToast(u"沃岚星匣开始下载", u"second");
  EXPECT_EQ(backend->initializations(), 1);
  EXPECT_TRUE(backend->shown().empty());
  EXPECT_EQ(LoggedTimes("[ShowToast]: WinToast::initialize fail"), 2u);
}

TEST(SystemToast, TwoThreadsInitialiseTheKitOnceAndBothShowTheirToast) {
  RecordingToastBackend* backend = Record(true, true);
  std::thread a([] { system_toast::ShowToast(u"沃岚星匣开始下载", u"沃岚星匣将为您在电脑上启动手机软件，请稍候"); });
  std::thread b([] { system_toast::ShowToast(u"one", u"two"); });
  a.join();
  b.join();
  EXPECT_EQ(backend->initializations(), 1);
  EXPECT_EQ(backend->app_id(), u"沃岚星匣安装器");
  const auto shown = backend->shown();
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& toast : shown) {
    EXPECT_EQ(toast.app_name, u"沃岚星匣安装器");
    EXPECT_EQ(toast.duration, WinToastTemplate::Duration::kLong);
    EXPECT_EQ(toast.audio_option, WinToastTemplate::AudioOption::kDefault);
    EXPECT_FALSE(toast.audio_path.empty());
  }
  const auto& first = shown[0].lines[0] == u"one" ? shown[1] : shown[0];
  EXPECT_EQ(first.lines, (std::vector<std::u16string>{u"沃岚星匣开始下载", u"沃岚星匣将为您在电脑上启动手机软件，请稍候"}));
}

TEST(SystemToast, AToastTheDesktopRefusesIsLogged) {
  testing_support::StartInstallerLog();
  Record(true, false);
  system_toast::ShowToast(u"a", u"b");
  EXPECT_EQ(LoggedTimes("[ShowToast]: showToast fail"), 1u);
}

}  // namespace
