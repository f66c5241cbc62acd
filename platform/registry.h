// The Windows registry of the sandbox machine: keys and typed values in the machine root's
// "registry.db", shared by every process that uses the same root. Errors are Win32 codes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The predefined roots. HKEY_CLASSES_ROOT is a view of HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
enum class RegHive { kLocalMachine, kCurrentUser, kClassesRoot };

// Value types, with Windows' numbers. Any other number may be stored as well.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

// Access rights, with Windows' bits. There is one view: both WOW64 flags are accepted and
// reach the same (64-bit) keys.
inline constexpr uint32_t kKeyQueryValue = 0x0001;
inline constexpr uint32_t kKeySetValue = 0x0002;
inline constexpr uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;
inline constexpr uint32_t kKeyNotify = 0x0010;
inline constexpr uint32_t kKeyWow64_64Key = 0x0100;
inline constexpr uint32_t kKeyWow64_32Key = 0x0200;
inline constexpr uint32_t kDelete = 0x00010000;
inline constexpr uint32_t kReadControl = 0x00020000;
inline constexpr uint32_t kKeyRead = kReadControl | kKeyQueryValue | kKeyEnumerateSubKeys | kKeyNotify;
inline constexpr uint32_t kKeyWrite = kReadControl | kKeySetValue | kKeyCreateSubKey;
inline constexpr uint32_t kKeyAllAccess = 0x000F003F;

// Longest key name (one path component) and value name, in UTF-16 units.
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 16383;

enum class RegDisposition { kCreatedNewKey = 1, kOpenedExistingKey = 2 };

namespace registry_detail {
class RegistryStore;
}

// An open key, or one of the predefined roots (RegistryKey::Hive). Closed when destroyed.
// Sub-key paths are relative, components separated by "\" (a trailing "\" is ignored); key
// paths and value names match without regard to case and keep the case they were created
// with. An empty value name is the key's default value. Texts end at their first NUL, as
// the Windows calls that take them do.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey();
  RegistryKey(RegistryKey&&) noexcept;
  RegistryKey& operator=(RegistryKey&&) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // A root with every right; it follows a change of the machine root.
  static RegistryKey Hive(RegHive hive);

  bool IsOpen() const { return open_; }
  void Close();
  // The key's full name as seen through its root ("HKEY_CLASSES_ROOT\x" for a key opened
  // there), in the case the key was created with.
  std::u16string Path() const;

  // RegOpenKeyEx: ERROR_FILE_NOT_FOUND when the key does not exist.
  uint32_t OpenSubKey(std::u16string_view sub_key, uint32_t access, RegistryKey* out) const;
  // RegCreateKeyEx: opens the key, creating it and its missing parents in one step.
  uint32_t CreateSubKey(std::u16string_view sub_key, uint32_t access, RegistryKey* out,
                        RegDisposition* disposition = nullptr) const;

  // RegQueryValueEx. With data null only the type and size are answered. When *size is too
  // small for the data, ERROR_MORE_DATA with the size needed in *size. type may be null.
  uint32_t QueryValue(std::u16string_view name, uint32_t* type, uint8_t* data, uint32_t* size) const;
  // The whole value at once.
  uint32_t QueryValue(std::u16string_view name, uint32_t* type, std::vector<uint8_t>* data) const;
  // RegSetValueEx: the bytes are stored as given, whatever the type.
  uint32_t SetValue(std::u16string_view name, uint32_t type, std::span<const uint8_t> data) const;
  uint32_t DeleteValue(std::u16string_view name) const;

  // RegEnumKeyEx: sub-keys in case-insensitive name order; ERROR_NO_MORE_ITEMS past the end.
  uint32_t EnumKey(uint32_t index, std::u16string* name) const;
  // RegEnumValue: values in the order they were first set; ERROR_NO_MORE_ITEMS past the end.
  uint32_t EnumValue(uint32_t index, std::u16string* name, uint32_t* type = nullptr,
                     std::vector<uint8_t>* data = nullptr) const;

  // RegDeleteKeyEx: ERROR_ACCESS_DENIED while the key has sub-keys, and for a root.
  uint32_t DeleteSubKey(std::u16string_view sub_key) const;
  // RegDeleteTree: the key with everything below it; with an empty sub_key, everything below
  // this key (its sub-keys and values) but not the key itself. One step for other processes.
  uint32_t DeleteTree(std::u16string_view sub_key) const;

 private:
  // This key's row and stored path, inside one transaction of its store.
  using Body = std::function<uint32_t(registry_detail::RegistryStore& store, int64_t id, const std::u16string& path)>;
  // Checks the handle and the rights it needs, then runs body in a transaction.
  uint32_t Run(bool write, uint32_t rights, const Body& body,
               std::shared_ptr<registry_detail::RegistryStore>* used = nullptr) const;
  RegistryKey Child(std::shared_ptr<registry_detail::RegistryStore> store, int64_t id,
                    std::u16string_view db_path, uint32_t access) const;

  bool open_ = false;
  RegHive hive_ = RegHive::kLocalMachine;
  bool is_root_ = false;
  int64_t id_ = 0;                     // row of an opened key; roots are resolved by name
  std::u16string relative_;            // below the root, stored case; empty for a root
  uint32_t access_ = 0;
  std::shared_ptr<registry_detail::RegistryStore> store_;
};

// The root's name as reg.exe shows it ("HKEY_LOCAL_MACHINE").
std::u16string_view RegHiveName(RegHive hive);

// The stored form of a text value: UTF-16LE units followed by one NUL unit.
std::vector<uint8_t> RegSzBytes(std::u16string_view text);
void AppendRegSzBytes(std::vector<uint8_t>& out, std::u16string_view text);
// The UTF-16 units of stored text bytes, as they are (a trailing odd byte is ignored).
std::u16string RegSzUnits(std::span<const uint8_t> bytes);

}  // namespace platform
