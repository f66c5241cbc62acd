// Comparison without regard to ASCII case, the way Windows compares executable, privilege,
// resource-type and rule names: only the letters A to Z fold, every other unit stays as it is.
// The one case-insensitive compare of the program.
#pragma once

#include <string>
#include <string_view>

namespace platform {

template <typename Char>
constexpr Char AsciiUpper(Char c) {
  return (c >= Char('a') && c <= Char('z')) ? static_cast<Char>(c - 32) : c;
}

template <typename Char>
constexpr Char AsciiLower(Char c) {
  return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c + 32) : c;
}

template <typename Char>
constexpr bool EqualsIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

template <typename Char>
constexpr bool StartsWithIgnoringAsciiCase(std::basic_string_view<Char> text, std::basic_string_view<Char> prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// Whether part occurs in text, letters A to Z compared without regard to case.
template <typename Char>
constexpr bool ContainsIgnoringAsciiCase(std::basic_string_view<Char> text, std::basic_string_view<Char> part) {
  if (part.size() > text.size()) return false;
  for (size_t i = 0; i + part.size() <= text.size(); ++i)
    if (EqualsIgnoringAsciiCase(text.substr(i, part.size()), part)) return true;
  return false;
}

// The text with A to Z lowered (or a to z raised).
template <typename Char>
std::basic_string<Char> ToAsciiLower(std::basic_string_view<Char> text) {
  std::basic_string<Char> out(text);
  for (Char& c : out) c = AsciiLower(c);
  return out;
}
template <typename Char>
std::basic_string<Char> ToAsciiUpper(std::basic_string_view<Char> text) {
  std::basic_string<Char> out(text);
  for (Char& c : out) c = AsciiUpper(c);
  return out;
}

// The same for narrow and UTF-16 texts of any string type.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return EqualsIgnoringAsciiCase<char>(a, b);
}
constexpr bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  return EqualsIgnoringAsciiCase<char16_t>(a, b);
}
constexpr bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return StartsWithIgnoringAsciiCase<char>(text, prefix);
}
constexpr bool StartsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view prefix) {
  return StartsWithIgnoringAsciiCase<char16_t>(text, prefix);
}
constexpr bool ContainsIgnoringAsciiCase(std::string_view text, std::string_view part) {
  return ContainsIgnoringAsciiCase<char>(text, part);
}
constexpr bool ContainsIgnoringAsciiCase(std::u16string_view text, std::u16string_view part) {
  return ContainsIgnoringAsciiCase<char16_t>(text, part);
}
inline std::string ToAsciiLower(std::string_view text) { return ToAsciiLower<char>(text); }
inline std::u16string ToAsciiLower(std::u16string_view text) { return ToAsciiLower<char16_t>(text); }
inline std::string ToAsciiUpper(std::string_view text) { return ToAsciiUpper<char>(text); }
inline std::u16string ToAsciiUpper(std::u16string_view text) { return ToAsciiUpper<char16_t>(text); }

}  // namespace platform
