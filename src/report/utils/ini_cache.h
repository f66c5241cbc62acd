// The process-wide cache of ini values through which the client reads and writes its counter
// files: a value is read from its file once and then served from the cache; values stored
// through the cache are written back by Flush, values only read never are.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

namespace utils {

class IniCache {
 public:
  // Created on first use, never destroyed.
  static IniCache& GetInstance();

  // The cached value, else the file's (at most 258 characters, up to its first NUL), else the
  // default; either is cached.
  std::u16string Get(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                     const std::u16string& default_value);
  // Stores a value, to be written by the next Flush.
  void Set(const std::u16string& file, const std::u16string& section, const std::u16string& key,
           const std::u16string& value);
  // Reads, changes and stores a value as one step under the cache's lock; the new value.
  std::u16string Update(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                        const std::u16string& default_value,
                        const std::function<std::u16string(const std::u16string&)>& change);
  // Writes every stored value to its file (a failed write is silent: the cache keeps counting).
  void Flush();

 private:
  IniCache() = default;
  std::u16string GetLocked(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                           const std::u16string& default_value);

  std::mutex mutex_;
  std::map<std::u16string, std::map<std::u16string, std::map<std::u16string, std::u16string>>> values_;
  std::set<std::tuple<std::u16string, std::u16string, std::u16string>> stored_;
};

}  // namespace utils
