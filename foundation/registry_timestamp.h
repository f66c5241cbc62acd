// The time of a task's last run, kept as milliseconds since 1970 (UTC) in a REG_QWORD of
// "<product key>\Duration" under HKEY_CURRENT_USER; with an empty name only in the object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class RegistryTimestamp {
 public:
  // The key path is taken from the paths manager now (empty for an empty name).
  explicit RegistryTimestamp(std::u16string_view name);

  // Stores the current time: in the registry when there is a key path (the object's own time
  // stays as it was), else in the object. The result of the write.
  bool Save();

  // Readers of a stored time use RegReadQword(HKEY_CURRENT_USER, key_path(), name(), 0).
  const std::u16string& name() const { return name_; }
  const std::u16string& key_path() const { return key_path_; }
  int64_t time_ms() const { return time_ms_; }

 private:
  std::u16string name_;
  std::u16string key_path_;
  int64_t time_ms_ = 0;
};
