// The four layouts of the program's skin: each builds, has the window size, the named controls of
// the kinds the windows look them up as, and the texts it must show. Each is saved as a picture.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>

#include "platform/duilib/button.h"
#include "platform/duilib/container.h"
#include "platform/duilib/window_impl_base.h"
#include "platform/unicode.h"
#include "tests/src/wrapper/window_fixture.h"

namespace {

// The least a window needs to load a layout: a class name and a file, with no handling of its own.
// Texts and states are therefore seen exactly as the layout gives them. The paint manager is made
// public so that the test can look controls up.
class LayoutWindow : public DuiLib::WindowImplBase {
 public:
  explicit LayoutWindow(std::u16string file) : file_(std::move(file)) {}
  std::u16string GetWindowClassName() const override { return u"velmora_layout_check"; }
  std::u16string GetSkinFile() override { return file_; }
  DuiLib::CPaintManagerUI& pm() { return pm_; }

 private:
  std::u16string file_;
};

enum class Kind { kContainer, kButton, kOption, kLabel, kProgress, kEdit };

// The typed lookup gives null for a missing name and for a control of another type, so one false
// covers both. A name is no guide to the kind: agreement_label and policy_label are looked up as
// buttons.
bool IsKind(DuiLib::CPaintManagerUI& pm, const std::u16string& name, Kind kind) {
  switch (kind) {
    case Kind::kContainer: return pm.FindControl<DuiLib::CContainerUI>(name) != nullptr;
    case Kind::kButton: return pm.FindControl<DuiLib::CButtonUI>(name) != nullptr;
    case Kind::kOption: return pm.FindControl<DuiLib::COptionUI>(name) != nullptr;
    case Kind::kLabel: return pm.FindControl<DuiLib::CLabelUI>(name) != nullptr;
    case Kind::kProgress: return pm.FindControl<DuiLib::CProgressUI>(name) != nullptr;
    case Kind::kEdit: return pm.FindControl<DuiLib::CEditUI>(name) != nullptr;
  }
  // Reached only for a value outside the enum, since each enumerator returns above.
  return false;
}

// The controls both installer windows look up.
const std::map<std::u16string, Kind> kCommon = {
    {u"main_card", Kind::kContainer},        {u"install_btn", Kind::kButton},
    {u"close_btn", Kind::kButton},           {u"install_start_card", Kind::kContainer},
    {u"authorize_option", Kind::kOption},    {u"agreement_label", Kind::kButton},
    {u"policy_label", Kind::kButton},        {u"installing_card", Kind::kContainer},
    {u"installing_precent_label", Kind::kLabel}, {u"installing_progress", Kind::kProgress},
};

struct Expected {
  const char16_t* file;
  DuiLib::SIZE size;
  // Holds what this layout has beyond the shared controls, which are merged in when common is set.
  std::map<std::u16string, Kind> controls;
  std::map<std::u16string, std::u16string> texts;
  // Set for the two installer windows. It adds the shared controls and the checks on the progress
  // bar and the starting state.
  bool common;
};

TEST(SkinLayouts, EachLayoutHasItsSizeControlsAndTexts) {
  // Without the skin no layout could load, so the test stops here instead of failing once per
  // layout.
  ASSERT_TRUE(window_testing::UseProgramSkin());
  // A text with {} is expected with the placeholder still in it, because the number is filled in
  // by the real windows and LayoutWindow fills in nothing.
  const Expected layouts[] = {
      {u"velmor_install_messagebox.xml", {464, 220},
       {{u"close_btn", Kind::kButton}, {u"confirm_btn", Kind::kButton}, {u"cancel_btn", Kind::kButton},
        {u"title_label", Kind::kLabel}, {u"content_label", Kind::kLabel}, {u"feedback_icon", Kind::kButton},
        {u"feedback_label", Kind::kButton}},
       {{u"feedback_label", u"加群反馈：{}"}}, false},
      {u"velmor_install_feedback_box.xml", {474, 220},
       {{u"close_btn", Kind::kButton}, {u"joinzv_btn", Kind::kButton}, {u"forum_btn", Kind::kButton},
        {u"diagnosis_option", Kind::kOption}, {u"content_label", Kind::kLabel}},
       {{u"title_label", u"问题反馈或建议"},
        {u"content_label", u"若您在使用过程中遇到问题，请加入官方ZV群：{}，工作人员将会为您解决问题。"},
        {u"diagnosis_label", u"复制诊断信息到剪切板"}, {u"joinzv_btn", u"加群反馈"}, {u"forum_btn", u"去论坛反馈"}},
       false},
      {u"velmor_install_ui.xml", {664, 480},
       {{u"mini_btn", Kind::kButton}, {u"display_card", Kind::kContainer}, {u"main_display_card", Kind::kContainer},
        {u"main_logo_card", Kind::kContainer}, {u"app_logo_card", Kind::kContainer},
        {u"app_install_name_label", Kind::kLabel}, {u"app_install_tips_label", Kind::kLabel},
        {u"installing_display_card", Kind::kContainer}, {u"carousel_0_btn", Kind::kButton},
        {u"carousel_1_btn", Kind::kButton}, {u"carousel_2_btn", Kind::kButton}, {u"carousel_3_btn", Kind::kButton},
        {u"expand_btn", Kind::kButton}, {u"expand_label", Kind::kButton}, {u"custom_install_card", Kind::kContainer},
        {u"install_path_edit", Kind::kEdit}, {u"browse_btn", Kind::kButton}, {u"start_menu_option", Kind::kOption},
        {u"desktop_link_option", Kind::kOption}, {u"auto_start_option", Kind::kOption},
        {u"feedback_icon", Kind::kButton}, {u"feedback_label", Kind::kButton}, {u"complete_btn", Kind::kButton},
        {u"title_tag_label", Kind::kLabel}, {u"main_logo_tag_label", Kind::kLabel}},
       {{u"install_btn", u"立即安装"}, {u"complete_btn", u"安装完成"}, {u"agreement_label", u"用户协议"},
        {u"policy_label", u"隐私条款"}, {u"expand_label", u"自定义安装"}, {u"browse_btn", u"浏览"},
        {u"start_menu_option", u"添加到快捷启动栏"}, {u"desktop_link_option", u"添加到桌面快捷方式"},
        {u"auto_start_option", u"开机自启动"}, {u"installing_precent_label", u"0.00% 正在下载，请稍候..."},
        {u"feedback_label", u"加群反馈：{}"}},
       true},
      {u"velmor_install_sdk_ui.xml", {606, 412},
       {{u"title_label", Kind::kLabel}, {u"content_label", Kind::kLabel}, {u"app_label", Kind::kLabel},
        {u"app_name_label", Kind::kLabel}, {u"cancel_btn", Kind::kButton}},
       {{u"cancel_btn", u"取消"}, {u"install_btn", u"安装"}, {u"agreement_label", u"用户协议"},
        {u"policy_label", u"隐私条款"}, {u"installing_precent_label", u"0.00% 正在下载，请稍候..."}},
       true},
  };
  for (const Expected& e : layouts) {
    const std::string file = platform::Utf16ToUtf8(e.file);
    LayoutWindow window(e.file);
    // ASSERT, because everything after it reads the built control tree. A layout that fails to
    // build ends the test with the builder's error, and the layouts after it are not tried.
    ASSERT_NE(window.Create(nullptr, u"", DuiLib::WS_VISIBLE, 0), nullptr) << window.GetCreateError();
    DuiLib::CPaintManagerUI& pm = window.pm();
    EXPECT_EQ(pm.GetClientSize(), e.size) << file;
    auto controls = e.controls;
    // Works on a copy because the table is const. insert leaves a key that is already there alone,
    // so a layout's own entry would win over the shared one.
    if (e.common) controls.insert(kCommon.begin(), kCommon.end());
    // EXPECT rather than ASSERT, so one run names each control that is missing or of the wrong
    // kind.
    for (const auto& [name, kind] : controls)
      EXPECT_TRUE(IsKind(pm, name, kind)) << file << ": " << platform::Utf16ToUtf8(name);
    // The control found is used directly, so each name listed in texts has to exist in the layout.
    // title_label and diagnosis_label of the feedback box are listed only there, not among its
    // controls.
    for (const auto& [name, text] : e.texts)
      EXPECT_EQ(pm.FindControl(name)->GetText(), text) << file << ": " << platform::Utf16ToUtf8(name);
    if (e.common) {
      auto* bar = pm.FindControl<DuiLib::CProgressUI>(u"installing_progress");
      // With a range of 0 to 100 a percentage can be set as the bar's value without scaling.
      EXPECT_EQ(std::make_pair(bar->GetMinValue(), bar->GetMaxValue()), std::make_pair(0, 100)) << file;
      // The starting state the windows build on: no install before the agreement is ticked, and
      // the installing card hidden until one begins.
      EXPECT_FALSE(pm.FindControl(u"install_btn")->IsEnabled()) << file;
      EXPECT_FALSE(pm.FindControl(u"installing_card")->IsVisible()) << file;
    }
    // Taken while the window still exists, as it is destroyed at the end of this turn. The
    // layout's full name is kept, as in velmor_install_ui.xml.png.
    EXPECT_TRUE(DuiLib::driver::SaveWindowPng(window.GetHWND(), window_testing::ArtefactDir() / (file + ".png")));
  }
}

}  // namespace
