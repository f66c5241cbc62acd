// The tag/type codec's wire vocabulary: status codes, field type codes and the bounds that keep
// a decoder safe on bytes from the network. Every field is a head (tag and type) and a payload.
#pragma once

#include <cstdint>

// Status codes of every codec operation.
inline constexpr int kTagOk = 0;
inline constexpr int kTagNotFound = -1;      // TagMap::FindDetail: no such key
inline constexpr int kTagDecodeError = -3;   // the reader's error text says why
inline constexpr int kTagNoMemory = -5;      // out of memory, or a null or negative-length argument
inline constexpr int kTagAbsent = -6;        // inside the readers: an optional field is not there

// Field types (the low four bits of a head).
inline constexpr uint8_t kTagChar = 0;
inline constexpr uint8_t kTagShort = 1;
inline constexpr uint8_t kTagInt32 = 2;
inline constexpr uint8_t kTagInt64 = 3;
inline constexpr uint8_t kTagFour = 4;   // 4-byte value, only skipped
inline constexpr uint8_t kTagEight = 5;  // 8-byte value, only skipped
inline constexpr uint8_t kTagString1 = 6;
inline constexpr uint8_t kTagString4 = 7;
inline constexpr uint8_t kTagMap = 8;
inline constexpr uint8_t kTagList = 9;
inline constexpr uint8_t kTagStructBegin = 10;
inline constexpr uint8_t kTagStructEnd = 11;
inline constexpr uint8_t kTagZero = 12;
inline constexpr uint8_t kTagSimpleList = 13;

// The longest string a type-7 field may announce.
inline constexpr uint32_t kTagMaxStringBytes = 104857600;
// Maps, lists and structs nest at most this deep in anything a reader walks through.
inline constexpr int kTagMaxNesting = 64;
// Error texts are cut to this many characters.
inline constexpr unsigned kTagErrorChars = 31;
