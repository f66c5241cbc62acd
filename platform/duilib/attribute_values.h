// Reading the values of layout attributes: numbers, "l,t,r,b" rectangles, "w,h" sizes,
// "#AARRGGBB" colours and "true"/"false".
#pragma once

#include <optional>
#include <string_view>

#include "platform/duilib/ui_defs.h"

namespace DuiLib {

std::optional<int> ParseInt(std::string_view text);
std::optional<RECT> ParseRect(std::string_view text);
std::optional<SIZE> ParseSize(std::string_view text);
// "#RRGGBB" (opaque), "#AARRGGBB" or "0xAARRGGBB".
std::optional<ARGB> ParseColor(std::string_view text);
bool ParseBool(std::string_view text);

}  // namespace DuiLib
