// What the window tests share: the program's own skin (the linked-in "ZIPRES" 102), the
// headless back-end, the folder for screenshots, and a record of the feedback actions.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/duilib/paint_manager.h"
#include "platform/duilib/window_driver.h"
#include "platform/resources.h"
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

}  // namespace window_testing
