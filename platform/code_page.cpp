// Code-page conversion over the C library's iconv.
#include "platform/code_page.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <memory>
#include <string>

#include "platform/machine_profile.h"

namespace platform {
namespace {

// Converts between UTF-16 and numbered code pages, opening an iconv descriptor for each call and
// closing it on return. Input that cannot be converted never fails the call: a replacement
// character takes its place and conversion goes on. If iconv doesn't know the code page, both
// directions keep ASCII and replace the rest.
constexpr char kDefaultChar = '?';

std::string IconvName(unsigned code_page) {
  switch (code_page) {
    case 65001: return "UTF-8";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    default: return "CP" + std::to_string(code_page);
  }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// A missing, non-numeric, negative or zero profile value falls back to 1252.
unsigned AnsiCodePage() {
  const auto profile = MachineProfile();
  const auto it = profile.find("ansi_code_page");
  if (it != profile.end() && it->is_number_unsigned() && it->get<unsigned>() > 0) return it->get<unsigned>();
  return 1252;
}

std::string Utf16ToCodePage(std::u16string_view text, unsigned code_page) {
  std::string out;
  const iconv_t cd = iconv_open(IconvName(code_page).c_str(), "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Works per UTF-16 unit, so a surrogate pair becomes two question marks here but at most one
    // in the loop below.
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : kDefaultChar);
    return out;
  }
  const std::unique_ptr<void, int (*)(iconv_t)> closer(cd, &iconv_close);
  static_assert(std::endian::native == std::endian::little, "UTF-16LE is the host's own order");
  // One character at a time: the C library silently drops some characters (the tag block, for
  // one) that Windows writes as the default character.
  for (size_t i = 0; i < text.size();) {
    // A valid pair goes to iconv as one character of 4 bytes. A lone surrogate goes alone, is
    // rejected and becomes one '?'.
    const size_t units = i + 1 < text.size() && IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]) ? 2 : 1;
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data() + i));
    size_t in_left = units * sizeof(char16_t);
    char buffer[16];
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    const size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    // The test for an untouched dst catches characters iconv consumed without writing anything.
    if (rc == static_cast<size_t>(-1) || in_left != 0 || dst == buffer) {
      // Resets the conversion state, since the same descriptor converts the next character.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      out.push_back(kDefaultChar);
    } else {
      out.append(buffer, dst - buffer);
    }
    i += units;
  }
  return out;
}

std::u16string CodePageToUtf16(std::string_view bytes, unsigned code_page) {
  std::u16string out;
  const iconv_t cd = iconv_open("UTF-16LE", IconvName(code_page).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (char c : bytes) out.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'\uFFFD');
    return out;
  }
  const std::unique_ptr<void, int (*)(iconv_t)> closer(cd, &iconv_close);
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char16_t buffer[512];
  while (in_left > 0) {
    char* dst = reinterpret_cast<char*>(buffer);
    size_t dst_left = sizeof buffer;
    const size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    // Appended before the error check, because iconv may have converted valid text ahead of the
    // bad byte. A full buffer (E2BIG) just loops: 1000 ASCII bytes arrive as 512 units, then 488.
    out.append(buffer, (sizeof buffer - dst_left) / sizeof(char16_t));
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      // An undefined or cut-off sequence: one replacement character, then go on after its first byte.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      out.push_back(u'\uFFFD');
      // iconv leaves the input pointer at the start of the bad sequence, so this step guarantees
      // progress. In UTF-8, the bytes 41 FF 42 give A, U+FFFD, B.
      ++in;
      --in_left;
    }
  }
  return out;
}

}  // namespace platform
