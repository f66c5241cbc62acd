// What the window tests share: the program's own skin (the linked-in "ZIPRES" 102), the
// headless back-end, the folder for screenshots, a record of the feedback actions and one of the
// report events.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/duilib/paint_manager.h"
#include "platform/duilib/window_driver.h"
#include "platform/resources.h"
#include "platform/window.h"
#include "report_events/installer_report_events.h"
#include "report_events/report_mgr.h"
#include "src/global_config.h"
#include "src/wrapper/feedback_route.h"
#include "tests/support/test_root.h"

namespace window_testing {

// The skin the installer carries, on the headless back-end.
inline bool UseProgramSkin() {
  DuiLib::driver::UseHeadless();
  const auto skin = platform::FindResource(platform::OwnModule(), u"ZIPRES", 102);
  if (!skin || skin->empty()) return false;
  DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_RESOURCETYPE::UILIB_ZIPRESOURCE);
  DuiLib::CPaintManagerUI::SetResourceZip(skin->data(), skin->size());
  return true;
}

// Where window tests leave their screenshots: test-artefacts/ui in the build folder.
inline std::filesystem::path ArtefactDir() {
  const auto dir = testing_support::BuildDir() / "test-artefacts" / "ui";
  std::filesystem::create_directories(dir);
  return dir;
}

// The run's configuration as a fresh start-up leaves it, as far as the windows read and write it.
inline void ResetWindowsConfig() {
  g_global_config->install_action = 0;
  g_global_config->exit_code = 0;
  g_global_config->install_config = InstallConfig{};
  g_global_config->authorize_option = false;
  g_global_config->desktop_link_changed = false;
  g_global_config->carousel_images = std::vector<CarouselImage>{};
}

// Runs the window's Exec on this thread while the person acts on it from another, from the moment
// a window of the class shows.
template <typename Window>
void RunWindow(Window& window, std::u16string_view class_name, const std::function<void(DuiLib::HWND)>& person) {
  std::thread t([&] { person(DuiLib::driver::WaitForWindow(class_name)); });
  window.Exec();
  t.join();
}

// Ends an installer window that is still there: unblocked and exiting, its close goes through.
template <typename Window>
void EndWindow(Window& window, DuiLib::HWND hwnd) {
  DuiLib::driver::RunOnWindowThread(hwnd, [](DuiLib::WindowImplBase& w) { static_cast<Window&>(w).close_blocked_ = false; });
  window.finished = true;
  platform::PostMessageW(hwnd, DuiLib::WM_CLOSE, 1, 0);
}

class RecordedFeedback : public FeedbackRoute {
 public:
  RecordedFeedback() { SetFeedbackRoute(this); }
  ~RecordedFeedback() override { SetFeedbackRoute(nullptr); }
  void OpenFeedbackLink(const std::string& url, bool with_diagnosis) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("link " + url + (with_diagnosis ? " +diagnosis" : ""));
  }
  void OpenFeedbackPage(bool with_diagnosis) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::string("page") + (with_diagnosis ? " +diagnosis" : ""));
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The report events while it lives, one line each: "<name> <card_id>/<element_id>", then
// " key=value" for each of the given keys that the event carries. The events read the run's
// facts from the configuration, as start-up arranges it.
class ReportLines {
 public:
  explicit ReportLines(std::vector<std::string> keys = {}) : keys_(std::move(keys)) {
    SetInstallerRunFacts(&ReadInstallerRunFacts);
    ReportMgr::GetInstance().SetObserver([this](const std::string& name, const std::map<std::string, std::string>& p) {
      const auto value = [&p](const char* key) { return p.count(key) ? p.at(key) : std::string(); };
      std::string line = name + " " + value("card_id") + "/" + value("element_id");
      for (const std::string& key : keys_)
        if (p.count(key)) line += " " + key + "=" + p.at(key);
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~ReportLines() {
    ReportMgr::GetInstance().SetObserver(nullptr);
    SetInstallerRunFacts(nullptr);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The lines that begin with the prefix ("rk_clck", "rk_imp installing_card/"), in order.
  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  int Count(const std::string& line) const {
    const auto all = lines();
    return static_cast<int>(std::count(all.begin(), all.end(), line));
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  const std::vector<std::string> keys_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace window_testing
