// What the installer's windows and boxes share: the product family's name, the title they carry,
// filling a layout's "{}" template, the boxes' window style and the windows' icon.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/duilib/ui_defs.h"

// The icon resource every window and box shows.
inline constexpr DuiLib::UINT kWindowIconResource = 101;
// The message boxes: visible popups with a caption and a system menu.
inline constexpr uint32_t kBoxStyle = DuiLib::WS_POPUP | DuiLib::WS_VISIBLE | DuiLib::WS_CLIPSIBLINGS |
                                      DuiLib::WS_CLIPCHILDREN | DuiLib::WS_CAPTION | DuiLib::WS_SYSMENU;

// The installer windows: popups with a caption and a system menu, shown once they are set up.
inline constexpr uint32_t kWindowStyle = DuiLib::WS_POPUP | DuiLib::WS_CLIPSIBLINGS | DuiLib::WS_CLIPCHILDREN |
                                         DuiLib::WS_CAPTION | DuiLib::WS_SYSMENU;

// The product family's name in the windows' texts.
inline constexpr char16_t kFamilyName[] = u"沃岚星匣";

// The install configuration's display name (UTF-8 to wide) when it has one, else kFamilyName.
std::u16string DisplayNameOrFamily();

// The template with its first "{}" replaced by the value. Nothing of either is read as a
// format: braces in a layout's text or in an outside value stay as they are.
std::u16string FillPlaceholder(std::u16string_view template_text, std::u16string_view value);
