// Reads and writes of single registry values, and deletion of a key tree.
#include "foundation/registry_helpers.h"

#include <vector>

#include "platform/win32_error.h"

namespace {

using platform::RegistryKey;

// Reads, writes and deletes registry data with a key opened afresh in each call, so no handle
// outlives a call. Readers go through OpenForRead and turn a failure into the caller's default or
// false. Writers go through OpenForWrite, which creates a missing key, and report the outcome as a
// bool. All three access masks carry the 64-bit view flag; if one lacked it, a 32-bit process
// could write in one view and read in the other.
constexpr uint32_t kReadAccess = platform::kKeyRead | platform::kKeyWow64_64Key;
constexpr uint32_t kWriteAccess =
    platform::kKeySetValue | platform::kKeyCreateSubKey | platform::kReadControl | platform::kKeyWow64_64Key;
constexpr uint32_t kCreateAccess = platform::kKeyRead | platform::kKeyWrite | platform::kKeyWow64_64Key;

// Cuts a view at its first embedded NUL, so "ab\0c" becomes "ab"; text without a NUL passes
// unchanged.
std::u16string_view UpToNul(std::u16string_view text) {
  const size_t nul = text.find(u'\0');
  return nul == std::u16string_view::npos ? text : text.substr(0, nul);
}

bool OpenForRead(RegRoot root, std::u16string_view sub_key, RegistryKey* key) {
  return RegistryKey::Hive(root).OpenSubKey(sub_key, kReadAccess, key) == platform::kErrorSuccess;
}

// Open, else create, else open once more: another process may have made the key meanwhile.
bool OpenForWrite(RegRoot root, std::u16string_view sub_key, RegistryKey* key) {
  const RegistryKey hive = RegistryKey::Hive(root);
  // Tried first because this mask asks for less than kCreateAccess: an account that may set values
  // but not read them can still open an existing key.
  if (hive.OpenSubKey(sub_key, kWriteAccess, key) == platform::kErrorSuccess) return true;
  if (hive.CreateSubKey(sub_key, kCreateAccess, key) == platform::kErrorSuccess) return true;
  return hive.OpenSubKey(sub_key, kWriteAccess, key) == platform::kErrorSuccess;
}

bool IsText(uint32_t type) { return type == platform::kRegSz || type == platform::kRegExpandSz; }

// The value's bytes when it is a REG_QWORD of at most 8 bytes.
bool QueryQword(const RegistryKey& key, std::u16string_view name, uint64_t* value) {
  // Starts as zeros, so a value of fewer than 8 bytes is zero-extended by the loop below.
  uint8_t bytes[8] = {};
  uint32_t size = sizeof bytes;
  uint32_t type = platform::kRegNone;
  if (key.QueryValue(UpToNul(name), &type, bytes, &size) != platform::kErrorSuccess) return false;
  if (type != platform::kRegQword) return false;
  uint64_t v = 0;
  // The bytes are stored lowest first, so the loop runs from the top one down: 2C 01 followed by
  // zeros gives 0x012C, that is 300.
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[i];
  *value = v;
  return true;
}

}  // namespace

std::u16string RegReadString(RegRoot root, std::u16string_view sub_key, std::u16string_view name,
                             std::u16string_view default_value) {
  const std::u16string fallback(default_value);
  RegistryKey key;
  if (!OpenForRead(root, sub_key, &key)) return fallback;
  name = UpToNul(name);

  uint32_t type = platform::kRegNone;
  uint32_t size = 0;
  // Without a buffer the query gives only type and size; the text is fetched by a second query.
  if (key.QueryValue(name, &type, nullptr, &size) != platform::kErrorSuccess) return fallback;
  // Fewer than 2 bytes cannot hold even the terminating NUL.
  if (!IsText(type) || size < 2) return fallback;

  // Whole UTF-16 units only: an odd byte count does not fit and ends as the default.
  std::vector<uint8_t> buffer(size & ~1u, 0);
  uint32_t got = static_cast<uint32_t>(buffer.size());
  // Another process may change the value between the two queries, so the result and the type are
  // checked again here.
  if (key.QueryValue(name, &type, buffer.data(), &got) != platform::kErrorSuccess) return fallback;
  if (!IsText(type)) return fallback;
  // The value was emptied after the size query: this counts as an empty text, not as a missing
  // value. It also keeps back() below from running on an empty string.
  if (got == 0) return std::u16string();
  if (got % 2 != 0) return fallback;

  std::u16string text = platform::RegSzUnits(std::span<const uint8_t>(buffer.data(), got));
  if (text.back() != u'\0') return fallback;
  // The check above guarantees that find() meets a NUL; a stored "a\0b\0" gives "a".
  text.resize(text.find(u'\0'));
  return text;
}

uint64_t RegReadQword(RegRoot root, std::u16string_view sub_key, std::u16string_view name,
                      uint64_t default_value) {
  RegistryKey key;
  uint64_t value = 0;
  if (OpenForRead(root, sub_key, &key) && QueryQword(key, name, &value)) return value;
  return default_value;
}

bool RegWriteString(RegRoot root, std::u16string_view sub_key, std::u16string_view name, std::u16string_view text) {
  const bool only_key = UpToNul(name).empty() && UpToNul(text).empty();
  // Refused before OpenForWrite, so a rejected call does not leave a new key behind.
  if (!only_key && text.data() == nullptr) return false;
  RegistryKey key;
  if (!OpenForWrite(root, sub_key, &key)) return false;
  if (only_key) return true;

  return key.SetValue(UpToNul(name), platform::kRegSz, platform::RegSzBytes(UpToNul(text))) ==
         platform::kErrorSuccess;
}

bool RegWriteQword(RegRoot root, std::u16string_view sub_key, std::u16string_view name, uint64_t value) {
  RegistryKey key;
  if (!OpenForWrite(root, sub_key, &key)) return false;
  uint8_t bytes[8];
  // Lowest byte first, the mirror of QueryQword: 300 is stored as 2C 01 and six zero bytes.
  for (uint8_t& b : bytes) {
    b = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
  return key.SetValue(UpToNul(name), platform::kRegQword, bytes) == platform::kErrorSuccess;
}

bool HklmQwordExists(std::u16string_view sub_key, std::u16string_view name) {
  RegistryKey key;
  uint64_t value = 0;
  // A stored 0 counts as existing, which RegReadQword with a default of 0 could not tell from a
  // missing value.
  return OpenForRead(RegRoot::kLocalMachine, sub_key, &key) && QueryQword(key, name, &value);
}

bool DeleteRegistryTree(RegRoot root, std::u16string_view sub_key) {
  // One step for every other process: nobody sees a half-deleted tree. A tree that holds a
  // key which cannot go (a root, HKEY_LOCAL_MACHINE\SOFTWARE\Classes) stays whole.
  const std::u16string_view clean = UpToNul(sub_key);
  if (clean.empty() || clean == u"\\") return false;  // a root itself never goes
  const uint32_t err = RegistryKey::Hive(root).DeleteTree(sub_key);
  // A key that was already gone counts as success, so deleting twice gives true both times.
  return err == platform::kErrorSuccess || err == platform::kErrorFileNotFound;
}
