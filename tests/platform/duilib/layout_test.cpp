// Layouts built from a skin zip held in memory: the tree, the kind check of FindControl, the
// place each control gets (a hidden one takes none), and layouts that cannot be built.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>
#include <variant>

#include "platform/duilib/button.h"
#include "platform/duilib/container.h"
#include "platform/duilib/dialog_builder.h"
#include "platform/duilib/window_driver.h"
#include "tests/platform/duilib/kit_fixture.h"

namespace {

using DuiLib::RECT;
using kit_testing::Layout;
using kit_testing::TestWindow;
using kit_testing::UseSkin;

// Builds small layouts into real window objects and checks the resulting tree, look-ups and pixel
// positions. Open puts one layout into the skin, creates a hidden window from it and runs the
// layout pass, after which PosOf reads rectangles by control name. The skin is shared by the whole
// process, so each test installs its own before it creates a window. A test that changes a control
// must run UpdateLayout again before it reads positions.
class KitLayout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { DuiLib::driver::UseHeadless(); }

  // Creates the window of the layout on this thread, hidden: layout and look-ups work without a loop.
  std::unique_ptr<TestWindow> Open(const std::string& body, const std::string& size = "300,200") {
    // This skin replaces the one before it, and the file name must match the one given to
    // TestWindow below.
    UseSkin({{"test.xml", Layout(body, size)}});
    auto window = std::make_unique<TestWindow>(u"test.xml");
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_NE(window->Create(nullptr, u"test", 0, 0), nullptr) << window->GetCreateError();
    window->pm().UpdateLayout();
    return window;
  }

  // The name must exist in the layout: FindControl gives null for an unknown one, and the result
  // is used unchecked.
  static RECT PosOf(TestWindow& w, std::u16string_view name) { return w.pm().FindControl(name)->GetPos(); }
};

TEST_F(KitLayout, AWindowIsBuiltFromTheZipWithItsTreeSizeAndTexts) {
  UseSkin({{"box.xml", Layout(R"(<VerticalLayout name="root" bkcolor="#FFFFFFFF">
                                   <Label name="title" height="24" text="退出安装"/>
                                   <Button name="ok" width="80" height="30" text="确认"/>
                                 </VerticalLayout>)",
                              "464,220")}});
  TestWindow window(u"box.xml");
  ASSERT_NE(window.Create(nullptr, u"box", 0, 0), nullptr) << window.GetCreateError();
  const auto tree = nlohmann::json::parse(DuiLib::driver::DumpTree(window.GetHWND()));
  EXPECT_EQ(tree["class"], "velmora_test_window");
  EXPECT_EQ(tree["client"], nlohmann::json({464, 220}));
  EXPECT_EQ(tree["root"]["kind"], "VerticalLayout");
  EXPECT_EQ(tree["root"]["children"][0]["text"], "退出安装");
  EXPECT_EQ(tree["root"]["children"][1]["kind"], "Button");
  // The dump gives left, top, width and height, so the button under the 24 pixel label reads 0,
  // 24, 80, 30. GetPos gives left, top, right and bottom instead.
  EXPECT_EQ(tree["root"]["children"][1]["pos"], nlohmann::json({0, 24, 80, 30}));
}

TEST_F(KitLayout, FindControlChecksTheKind) {
  auto w = Open(R"(<VerticalLayout name="card">
                     <Label name="label"/><Button name="button"/><Option name="option"/><Progress name="bar"/>
                   </VerticalLayout>)");
  // The typed look-up accepts the asked kind and kinds derived from it, and gives null for a wrong
  // kind just as for a missing name.
  DuiLib::CPaintManagerUI& pm = w->pm();
  EXPECT_NE(pm.FindControl<DuiLib::CButtonUI>(u"button"), nullptr);
  EXPECT_NE(pm.FindControl<DuiLib::CLabelUI>(u"button"), nullptr);  // a button is a label
  EXPECT_EQ(pm.FindControl<DuiLib::COptionUI>(u"button"), nullptr);
  EXPECT_NE(pm.FindControl<DuiLib::CButtonUI>(u"option"), nullptr);  // an option is a button
  EXPECT_EQ(pm.FindControl<DuiLib::CButtonUI>(u"label"), nullptr);
  EXPECT_EQ(pm.FindControl<DuiLib::CProgressUI>(u"label"), nullptr);
  EXPECT_NE(pm.FindControl<DuiLib::CContainerUI>(u"card"), nullptr);
  EXPECT_EQ(pm.FindControl<DuiLib::CContainerUI>(u"bar"), nullptr);
  EXPECT_EQ(pm.FindControl(u"missing"), nullptr);
  EXPECT_EQ(pm.FindControl<DuiLib::CButtonUI>(u""), nullptr);
}

TEST_F(KitLayout, StackedChildrenShareTheRoomAndAHiddenOneTakesNone) {
  auto w = Open(R"(<HorizontalLayout inset="10,5,10,5" childpadding="4">
                     <Button name="a" width="100" padding="6,0,0,0"/>
                     <Control name="flex"/>
                     <Button name="b" width="50" height="20"/>
                   </HorizontalLayout>)");
  // The inset leaves x 10 to 290 and y 5 to 195. Padding moves a to 16, so it ends at 116; b takes
  // the last 50, from 240. With a gap of 4 on either side, flex gets 120 to 236.
  EXPECT_EQ(PosOf(*w, u"a"), (RECT{16, 5, 116, 195}));
  EXPECT_EQ(PosOf(*w, u"flex"), (RECT{120, 5, 236, 195}));
  // Only b has a height, so it ends at 5 + 20 = 25 while the others fill the row down to 195.
  EXPECT_EQ(PosOf(*w, u"b"), (RECT{240, 5, 290, 25}));

  w->pm().FindControl(u"a")->SetVisible(false);
  // Positions are recomputed here, so the checks below see the change of visibility.
  w->pm().UpdateLayout();
  // The flexible child takes what the hidden one and its padding and gap left.
  EXPECT_EQ(PosOf(*w, u"flex"), (RECT{10, 5, 236, 195}));
  EXPECT_EQ(PosOf(*w, u"b"), (RECT{240, 5, 290, 25}));
}

TEST_F(KitLayout, AlignmentPaddingAndFloatsPlaceFixedChildren) {
  auto w = Open(R"(<VerticalLayout childalign="center">
                     <Control name="top" height="40"/>
                     <Button name="centred" width="148" height="42" padding="0,26,0,0"/>
                     <HorizontalLayout name="row" height="32" childalign="right" childvalign="vcenter">
                       <Button name="right" width="20" height="10"/>
                       <Button name="floating" float="true" pos="5,6,25,26"/>
                     </HorizontalLayout>
                   </VerticalLayout>)");
  // Centred across: (300 - 148) / 2 = 76. Down: 40 for the control above plus 26 of top padding
  // gives 66, and 66 + 42 = 108, where the row starts.
  EXPECT_EQ(PosOf(*w, u"centred"), (RECT{76, 66, 224, 108}));
  EXPECT_EQ(PosOf(*w, u"row"), (RECT{0, 108, 300, 140}));
  // Flush with the right edge, as the floating sibling takes no room; vertically 108 + (32 - 10) /
  // 2 = 119.
  EXPECT_EQ(PosOf(*w, u"right"), (RECT{280, 119, 300, 129}));
  // A float's pos counts from its parent's corner, so the row's top of 108 turns 6 and 26 into 114
  // and 134.
  EXPECT_EQ(PosOf(*w, u"floating"), (RECT{5, 114, 25, 134}));
}

TEST_F(KitLayout, LayoutsThatCannotBeBuiltSayWhy) {
  const struct {
    const char* xml;
    const char* error;
  } cases[] = {
      {"<Window><VerticalLayout>", "layout is not XML"},
      {"<Dialog/>", "layout has no <Window>"},
      {"<Window size=\"10,10\"/>", "layout has no control"},
      {"<Window><Label/><Label/></Window>", "layout has more than one root control"},
      {"<Window><Slider/></Window>", "unknown control element <Slider>"},
      {"<Window><Label><Button/></Label></Window>", "<Label> cannot hold <Button>"},
  };
  for (const auto& c : cases) {
    const auto built = DuiLib::BuildLayout(c.xml);
    // Stops here if a layout was built after all, since std::get below would throw on the other
    // alternative.
    ASSERT_TRUE(std::holds_alternative<std::string>(built)) << c.xml;
    // rfind from position 0 matches only at the start, so the message may go on with further
    // detail.
    EXPECT_EQ(std::get<std::string>(built).rfind(c.error, 0), 0u) << std::get<std::string>(built);
  }
  // The skin now lacks test.xml, so Create fails with a null handle and GetCreateError holds the
  // reason.
  UseSkin({{"other.xml", Layout("<Label/>")}});
  TestWindow missing(u"test.xml");
  EXPECT_EQ(missing.Create(nullptr, u"", 0, 0), nullptr);
  EXPECT_EQ(missing.GetCreateError(), "layout \"test.xml\" is not in the skin");
}

}  // namespace
