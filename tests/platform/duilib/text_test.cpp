// Text in the windows: Chinese and Latin texts of the skin show with real glyphs, never boxes.
#include <gtest/gtest.h>

#include "platform/duilib/painter.h"

namespace {

TEST(KitText, TheWindowsTextsHaveAGlyphForEveryCharacter) {
  const std::u16string samples[] = {
      u"确定要退出安装沃岚星匣程序吗？",
      u"若您在使用过程中遇到问题，请加入官方ZV群：123456789，工作人员将会为您解决问题。",
      u"59.00% 正在下载虚拟化组件，请稍候...",
      u"该目录所在的D盘是移动硬盘或者不是 NTFS 格式分区（NTFS 格式且为本地硬盘）",
      u"是否运行【畅聊小程序组件】",
  };
  for (const bool bold : {false, true}) {
    DuiLib::FontSpec font;
    font.bold = bold;
    for (const auto& text : samples) EXPECT_EQ(DuiLib::CountUnknownGlyphs(text, font), 0) << bold;
  }
  // The check sees a missing glyph: U+0378 is assigned to no character.
  EXPECT_GT(DuiLib::CountUnknownGlyphs(u"安装\u0378", DuiLib::FontSpec{}), 0);
}

}  // namespace
