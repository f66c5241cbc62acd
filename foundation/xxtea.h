// XXTEA (Corrected Block TEA) with a length word, and its Base64 form for stored texts.
// The key is the caller's key text: its first 16 bytes, zero after the first NUL or the end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// ceil(len/4) data words and one word holding len, encrypted; empty for an empty input.
std::optional<std::string> XxteaEncrypt(std::string_view data, std::string_view key);
// The plaintext, or empty when the length word does not fit (wrong key, damaged data).
std::optional<std::string> XxteaDecrypt(std::string_view data, std::string_view key);

// "" on every failure.
std::string XxteaEncryptToBase64(std::string_view key, std::string_view plaintext);
std::string XxteaDecryptFromBase64(std::string_view key, std::string_view text);
