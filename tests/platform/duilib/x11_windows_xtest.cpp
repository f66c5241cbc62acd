// On a real X server: each layout of the skin opens as a window that another process finds by
// its class name, and a click of the X server at a control's centre (the centre read from the
// window's tree) reaches that control.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "platform/duilib/window_driver.h"
#include "platform/resources.h"
#include "platform/unicode.h"
#include "tests/platform/duilib/tree_dump.h"
#include "tests/platform/duilib/x_display.h"

namespace {

namespace driver = DuiLib::driver;
constexpr auto Find = kit_testing::FindNode;
using nlohmann::json;

TEST(X11Windows, EachLayoutIsARealWindowFoundByItsClassAndClickedByTheXServer) {
  const auto skin = platform::FindResource(platform::OwnModule(), u"ZIPRES", 102);
  ASSERT_TRUE(skin && !skin->empty());
  DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_RESOURCETYPE::UILIB_ZIPRESOURCE);
  DuiLib::CPaintManagerUI::SetResourceZip(skin->data(), skin->size());
  const struct {
    const char16_t* file;
    const char16_t* class_name;
    const char* button;
  } layouts[] = {
      {u"velmor_install_ui.xml", u"velmora_install", "mini_btn"},
      {u"velmor_install_sdk_ui.xml", u"velmora_install_sdk", "cancel_btn"},
      {u"velmor_install_messagebox.xml", u"velmora_install_messagebox", "confirm_btn"},
      {u"velmor_install_feedback_box.xml", u"velmora_install_feedback_box", "forum_btn"},
  };
  for (const auto& l : layouts) {
    const std::string class_name = platform::Utf16ToUtf8(l.class_name);
    x_testing::LayoutWindow window(l.file, l.class_name);
    ASSERT_NE(window.Create(nullptr, u"沃岚星匣", DuiLib::WS_POPUP | DuiLib::WS_VISIBLE, 0), nullptr)
        << window.GetCreateError();
    std::thread person([&] {
      const DuiLib::HWND hwnd = driver::WaitForWindow(l.class_name);
      const std::string found = x_testing::Xdotool("search --class '^" + class_name + "$'");
      ASSERT_FALSE(found.empty()) << class_name;
      ASSERT_EQ(found.find('\n'), std::string::npos) << found;
      const json pos = Find(json::parse(driver::DumpTree(hwnd))["root"], l.button)["pos"];
      const int x = pos[0].get<int>() + pos[2].get<int>() / 2, y = pos[1].get<int>() + pos[3].get<int>() / 2;
      x_testing::Xdotool("mousemove --window " + found + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    });
    EXPECT_EQ(window.ShowModal(), 1u) << class_name;
    person.join();
    EXPECT_EQ(platform::Utf16ToUtf8(window.clicked), l.button) << class_name;
    // Gone from the display with the window.
    EXPECT_EQ(x_testing::Xdotool("search --class '^" + class_name + "$'"), "") << class_name;
  }
}

}  // namespace
