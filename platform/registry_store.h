// The SQLite file under the registry (schema in docs/registry.md): one connection per process
// and machine root, WAL so that readers never wait for a writer, one transaction per change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace platform::registry_detail {

// Key and value names as the store matches them: upper-cased per UTF-16 unit (the simple
// Unicode mapping, as the Windows registry compares names), in UTF-8.
std::string FoldName(std::u16string_view name);

// The roots and the keys every machine has (HKEY_LOCAL_MACHINE\SOFTWARE\Classes and its
// parents): they cannot be deleted.
bool IsPredefinedKey(std::u16string_view path);

class Statement;

class RegistryStore {
 public:
  // The store of the current machine root, opened (and its schema made) on first use.
  static std::shared_ptr<RegistryStore> ForMachineRoot(uint32_t* error);

  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  // Runs body in one transaction (a write one takes the write lock up front, so it never has
  // to upgrade and fail); commits when body returns 0, else rolls back. Body may only call
  // the operations below, which work on full key paths as stored ("HKEY_LOCAL_MACHINE\...").
  uint32_t Transaction(bool write, const std::function<uint32_t()>& body);

  uint32_t FindKey(std::u16string_view path, int64_t* id, std::u16string* stored_path);
  uint32_t KeyPath(int64_t id, std::u16string* stored_path);  // ERROR_KEY_DELETED if gone
  uint32_t InsertKey(int64_t parent, std::u16string_view path, int64_t* id);
  uint32_t SubKeyAt(int64_t id, uint32_t index, std::u16string* stored_path);
  uint32_t RemoveKey(int64_t id);
  // Every key below path, and path's own values; path itself stays.
  uint32_t RemoveBelow(int64_t id, std::u16string_view path);

  uint32_t GetValue(int64_t key, std::u16string_view name, uint32_t* type, std::vector<uint8_t>* data);
  uint32_t PutValue(int64_t key, std::u16string_view name, uint32_t type, std::span<const uint8_t> data);
  uint32_t RemoveValue(int64_t key, std::u16string_view name);
  uint32_t ValueAt(int64_t key, uint32_t index, std::u16string* name, uint32_t* type,
                   std::vector<uint8_t>* data);

 private:
  friend class Statement;
  explicit RegistryStore(std::unique_ptr<SQLite::Database> db);
  static uint32_t Open(const std::filesystem::path& file, std::unique_ptr<RegistryStore>* out);
  // The statement of this SQL text (a literal: its address is the key), prepared once.
  SQLite::Statement* Prepared(const char* sql, int* rc);

  std::mutex mutex_;
  std::unique_ptr<SQLite::Database> db_;
  std::unordered_map<const char*, std::unique_ptr<SQLite::Statement>> statements_;
};

}  // namespace platform::registry_detail
