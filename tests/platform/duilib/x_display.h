// The window tests on a real X server (started by xvfb-run around the test binary): running
// xdotool as another process would, and the window a layout makes.
#pragma once

#include <cstdio>
#include <string>

#include "platform/duilib/window_impl_base.h"

namespace x_testing {

// xdotool's output (its whole standard output), or "" when it could not run.
inline std::string Xdotool(const std::string& arguments) {
  std::string out;
  if (FILE* p = popen(("xdotool " + arguments + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// A window of a layout under a class name; every click closes it with result 1.
class LayoutWindow : public DuiLib::WindowImplBase {
 public:
  LayoutWindow(std::u16string file, std::u16string class_name) : file_(std::move(file)), class_(std::move(class_name)) {}
  std::u16string GetWindowClassName() const override { return class_; }
  std::u16string GetSkinFile() override { return file_; }
  void Notify(DuiLib::TNotifyUI& msg) override {
    if (msg.sType != "click") return;
    clicked = msg.pSender->GetName();
    Close(1);
  }
  std::u16string clicked;

 private:
  std::u16string file_, class_;
};

}  // namespace x_testing
