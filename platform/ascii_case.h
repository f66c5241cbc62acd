// Comparison without regard to ASCII case, the way Windows compares executable, privilege,
// resource-type and rule names.
#pragma once

#include <string_view>

namespace platform {

template <typename Char>
constexpr Char AsciiUpper(Char c) {
  return (c >= Char('a') && c <= Char('z')) ? static_cast<Char>(c - 32) : c;
}

template <typename Char>
constexpr bool EqualsIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Whether part occurs in text, letters A to Z compared without regard to case.
template <typename Char>
constexpr bool ContainsIgnoringAsciiCase(std::basic_string_view<Char> text, std::basic_string_view<Char> part) {
  if (part.size() > text.size()) return false;
  for (size_t i = 0; i + part.size() <= text.size(); ++i)
    if (EqualsIgnoringAsciiCase(text.substr(i, part.size()), part)) return true;
  return false;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return EqualsIgnoringAsciiCase<char>(a, b);
}
constexpr bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  return EqualsIgnoringAsciiCase<char16_t>(a, b);
}

}  // namespace platform
