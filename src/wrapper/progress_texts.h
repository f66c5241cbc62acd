// The progress line both installer windows show under their bar, and the reading of the store
// client's app progress that feeds it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/impl/install_interface.h"

// The component an engine notice names, as the windows show it (the store's when it names none).
std::u16string NoticeComponentText(const InstallNotifyInfo& info);

// "<v with two decimals>% 正在下载<what>，请稍候..."
std::u16string DownloadingText(double percent, std::u16string_view what);
// "正在<verb><what>，请稍候..."
std::u16string WorkingText(std::u16string_view verb, std::u16string_view what);

// The bar's value for a percentage: its integer part, or nothing when it is not within 0 to 100
// (the bar then stays where it is).
std::optional<int> BarValue(double percent);

// The store client's progress text: a fraction from 0 to 1, written as a decimal number and
// nothing else; nothing for any other text.
std::optional<double> ParseAppProgress(std::string_view text);
