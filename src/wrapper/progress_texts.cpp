// The windows' progress line.
#include "src/wrapper/progress_texts.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "foundation/text_convert.h"

// Formats the progress line and turns raw numbers and text into checked values, giving nullopt for
// what cannot be shown.
std::u16string NoticeComponentText(const InstallNotifyInfo& info) {
  return std::u16string(data::ComponentTypeText(info.type.value_or(data::ComponentType::Store)));
}

std::u16string DownloadingText(double percent, std::u16string_view what) {
  return Utf8ToWide(fmt::format("{:.2f}", percent)) + u"% 正在下载" + std::u16string(what) + u"，请稍候...";
}

std::u16string WorkingText(std::u16string_view verb, std::u16string_view what) {
  return u"正在" + std::u16string(verb) + std::u16string(what) + u"，请稍候...";
}

std::optional<int> BarValue(double percent) {
  // The negated test also refuses NaN, which fails both comparisons. The cast cuts off, so 99.9
  // gives 99.
  if (!(percent >= 0.0 && percent <= 100.0)) return std::nullopt;
  return static_cast<int>(percent);
}

std::optional<double> ParseAppProgress(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // Requiring at == end refuses trailing text such as "0.5%"; "nan" parses but fails the range
  // test.
  if (error != std::errc() || at != end || !(value >= 0.0 && value <= 1.0)) return std::nullopt;
  return value;
}
