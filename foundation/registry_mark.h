// Named yes/no markers in the registry: "<product key>\Mark" under HKEY_CURRENT_USER, one
// REG_QWORD each, set when non-zero (a desktop link made once, the SDK window finished).
#pragma once

#include <string>
#include <string_view>

class RegistryMark {
 public:
  // The key path is taken from the paths manager now, so it must have been named already.
  explicit RegistryMark(std::u16string_view name);

  bool IsSet() const;
  // Writes 1; the result of the write.
  bool Set() const;

  const std::u16string& key_path() const { return key_path_; }

 private:
  std::u16string name_;
  std::u16string key_path_;
};
