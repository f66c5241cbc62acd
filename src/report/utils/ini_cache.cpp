// The ini value cache over the platform's private-profile calls.
#include "src/report/utils/ini_cache.h"

#include "platform/private_profile.h"

namespace utils {
namespace {

// The count includes the closing NUL, so a value read from a file holds at most 258 characters.
constexpr size_t kValueBufferChars = 259;

}  // namespace

IniCache& IniCache::GetInstance() {
  static IniCache* cache = new IniCache();
  return *cache;
}

// The caller must hold mutex_. The lock is not recursive, so Get and Update each lock once and
// share this helper; Update calling Get would deadlock.
std::u16string IniCache::GetLocked(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                                   const std::u16string& default_value) {
  auto& keys = values_[file][section];
  if (auto it = keys.find(key); it != keys.end()) return it->second;
  std::u16string value = platform::GetPrivateProfileString(section, key, default_value, kValueBufferChars, file);
  value = value.substr(0, value.find(u'\0'));
  // A default is cached like a value from the file, so a later caller with a different default for
  // the same key still gets the first one.
  keys[key] = value;
  return value;
}

std::u16string IniCache::Get(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                             const std::u16string& default_value) {
  std::lock_guard lock(mutex_);
  return GetLocked(file, section, key, default_value);
}

void IniCache::Set(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                   const std::u16string& value) {
  std::lock_guard lock(mutex_);
  values_[file][section][key] = value;
  stored_.insert({file, section, key});
}

std::u16string IniCache::Update(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                                const std::u16string& default_value,
                                const std::function<std::u16string(const std::u16string&)>& change) {
  std::lock_guard lock(mutex_);
  // The callback runs with the lock held, so no other change can slip in between read and store.
  // It must not call back into the cache, which would block forever.
  std::u16string value = change(GetLocked(file, section, key, default_value));
  values_[file][section][key] = value;
  stored_.insert({file, section, key});
  return value;
}

void IniCache::Flush() {
  std::lock_guard lock(mutex_);
  // Entries stay in stored_ after the write, so every later Flush writes these keys again with
  // their latest values.
  for (const auto& [file, section, key] : stored_)
    platform::WritePrivateProfileString(section, key, values_[file][section][key], file);
}

}  // namespace utils
