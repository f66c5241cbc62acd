// Comparison without regard to ASCII case, the way Windows compares executable, privilege,
// resource-type and rule names: only the letters A to Z fold, every other unit stays as it is.
// The one case-insensitive compare of the program, for narrow and UTF-16 texts alike.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

template <typename Char>
constexpr Char AsciiUpper(Char c) {
  return (c >= Char('a') && c <= Char('z')) ? static_cast<Char>(c - 32) : c;
}

template <typename Char>
constexpr Char AsciiLower(Char c) {
  return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c + 32) : c;
}

// Any narrow or UTF-16 text (a literal, a string, a view) as a view; two texts compared must be
// of one kind.
template <typename Text>
constexpr auto AsciiCaseView(const Text& text) {
  if constexpr (std::is_convertible_v<const Text&, std::string_view>) {
    return std::string_view(text);
  } else {
    return std::u16string_view(text);
  }
}

template <typename A, typename B>
constexpr bool EqualsIgnoringAsciiCase(const A& a, const B& b) {
  const auto x = AsciiCaseView(a);
  const decltype(x) y = AsciiCaseView(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (AsciiUpper(x[i]) != AsciiUpper(y[i])) return false;
  return true;
}

template <typename A, typename B>
constexpr bool StartsWithIgnoringAsciiCase(const A& text, const B& prefix) {
  const auto x = AsciiCaseView(text);
  const decltype(x) p = AsciiCaseView(prefix);
  return x.size() >= p.size() && EqualsIgnoringAsciiCase(x.substr(0, p.size()), p);
}

// Whether part occurs in text.
template <typename A, typename B>
constexpr bool ContainsIgnoringAsciiCase(const A& text, const B& part) {
  const auto x = AsciiCaseView(text);
  const decltype(x) p = AsciiCaseView(part);
  for (size_t i = 0; i + p.size() <= x.size(); ++i)
    if (EqualsIgnoringAsciiCase(x.substr(i, p.size()), p)) return true;
  return false;
}

// The text with every unit mapped: the work of ToAsciiLower and ToAsciiUpper.
template <typename Text, typename Map>
auto MapAsciiCase(const Text& text, Map map) {
  const auto view = AsciiCaseView(text);
  std::basic_string<typename decltype(view)::value_type> out(view);
  for (auto& c : out) c = map(c);
  return out;
}

// The text with A to Z lowered, or a to z raised.
template <typename Text>
auto ToAsciiLower(const Text& text) {
  return MapAsciiCase(text, [](auto c) { return AsciiLower(c); });
}
template <typename Text>
auto ToAsciiUpper(const Text& text) {
  return MapAsciiCase(text, [](auto c) { return AsciiUpper(c); });
}

}  // namespace platform
