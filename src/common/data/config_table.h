// The key/value table "configs" of the local stores, whose json_data column may be kept
// enciphered in the file. Every operation fails softly: no error reaches the caller or the log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/common/data/sqlite_database.h"

namespace SQLite {
class Statement;
}

namespace config_table {

struct ConfigItem {
  std::string key;
  std::string value;
  bool encrypt = false;
  // Plain in memory; enciphered in the file when encrypt is set.
  std::string json_data;

  bool operator==(const ConfigItem&) const = default;
};

class ConfigTable : public SqliteDatabase {
 public:
  // Opens the table in the file at a Windows path; a failed open leaves it closed for good.
  explicit ConfigTable(std::u16string_view path);
  virtual ~ConfigTable() = default;

  // Inserts or replaces the row of item.key. False when closed or SQLite failed.
  bool Set(const ConfigItem& item);
  // The row of a key with json_data in plain; empty when closed, the key is empty or unknown.
  std::optional<ConfigItem> Get(std::string_view key);
  // Removes the row of a key; errors are ignored.
  void Delete(std::string_view key);

 protected:
  // One result row of "SELECT * FROM configs".
  virtual ConfigItem ReadItem(SQLite::Statement& row);
};

}  // namespace config_table
