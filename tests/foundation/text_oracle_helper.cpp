// Drives the text helpers for the Python oracle: one request per line, "<op> <hex of input>",
// answered by one line of hex (for "url": the head's hex, then "key=value" pairs in hex).
#include <iostream>
#include <string>

#include "foundation/text_convert.h"
#include "foundation/url_query.h"

namespace {

// Decodes requests from standard input, passes them to the text helpers and prints the results as
// hex, so that NULs and line breaks survive a line-based exchange. main picks the helper by the
// request's first word. Wide text travels as little-endian byte pairs, which Utf16Units and
// Utf16Bytes convert on the way in and out.
std::string FromHex(const std::string& hex) {
  std::string out;
  // An odd last digit is ignored, and text that is not hex makes std::stoi throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Hex(std::string_view bytes) { return BytesToHex(bytes.data(), bytes.size()); }

std::u16string Utf16Units(const std::string& le_bytes) {
  std::u16string out;
  // The casts to unsigned char keep bytes from 0x80 up from being sign-extended over the other
  // half: bytes 38 6E give 0x6E38.
  for (size_t i = 0; i + 1 < le_bytes.size(); i += 2)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(le_bytes[i]) |
                                        (static_cast<unsigned char>(le_bytes[i + 1]) << 8)));
  return out;
}

std::string Utf16Bytes(std::u16string_view units) {
  std::string out;
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

}  // namespace

int main() {
  std::string op, hex;
  while (std::cin >> op) {
    // Reading the rest of the line lets an empty input stay empty, where a second >> would run on
    // into the next request.
    std::getline(std::cin, hex);
    if (!hex.empty() && hex[0] == ' ') hex.erase(0, 1);
    const std::string input = FromHex(hex);
    if (op == "utf8-to-wide") {
      std::cout << Hex(Utf16Bytes(Utf8ToWide(input)));
    } else if (op == "wide-to-utf8") {
      std::cout << Hex(WideToUtf8(Utf16Units(input)));
    } else if (op == "wide-to-ansi") {
      std::cout << Hex(WideToAnsi(Utf16Units(input)));
    } else if (op == "bytes-to-hex") {
      // The helper's result is hex already, so it is not encoded a second time.
      std::cout << BytesToHex(input.data(), input.size());
    } else if (op == "url-encode") {
      std::cout << Hex(UrlEncode(input));
    } else if (op == "parse-url") {
      const ParsedUrl parsed = ParseUrlQuery(input);
      std::cout << Hex(parsed.head);
      for (const auto& [key, value] : parsed.params) std::cout << ' ' << Hex(key) << '=' << Hex(value);
    } else {
      std::cerr << "unknown request " << op << "\n";
      return 2;
    }
    // No explicit flush is needed, because the next read from std::cin flushes the tied std::cout.
    std::cout << '\n';
  }
  return 0;
}
