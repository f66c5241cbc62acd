// The "configs" table over SQLiteCpp; json_data is enciphered under the machine's device id.
#include "src/common/data/config_table.h"

#include <exception>

#include <SQLiteCpp/Statement.h>

#include "foundation/xxtea.h"
#include "src/report/pharil_client.h"

namespace config_table {
namespace {

// Each operation builds its own statement on the connection opened in the constructor and turns
// any SQLite failure into false or an empty result. Writes encipher json_data on the way in when
// the item asks for it, and ReadItem undoes that by the stored encrypt flag, so callers handle
// plain text only. The value column is stored as given, even for enciphered items.
constexpr char kCreateStatement[] =
    "CREATE TABLE IF NOT EXISTS configs(id INTEGER PRIMARY KEY AUTOINCREMENT,key varchar(256) unique,value "
    "TEXT,encrypt int,json_data TEXT)";

// The key text is fetched at every use and never kept.
std::string Encipher(const std::string& plain) { return XxteaEncryptToBase64(PharilClient::PharilDeviceId(), plain); }

std::string Decipher(const std::string& stored) {
  // Base64 text comes in groups of four, so a length such as 10 (10 % 4 = 2) cannot be a stored
  // cipher and reads as empty. Callers cannot tell that from an empty plain text.
  if (stored.empty() || stored.size() % 4 != 0) return {};
  return XxteaDecryptFromBase64(PharilClient::PharilDeviceId(), stored);
}

}  // namespace

ConfigTable::ConfigTable(std::u16string_view path) { Open(path, kCreateStatement); }

bool ConfigTable::Set(const ConfigItem& item) {
  if (!IsOpen()) return false;
  try {
    // The unique key makes REPLACE drop the old row first, so an overwritten item gets a new id.
    SQLite::Statement statement(*database, "REPLACE INTO configs (key,value,encrypt,json_data) VALUES (?,?,?,?)");
    statement.bind(1, item.key);
    statement.bind(2, item.value);
    statement.bind(3, item.encrypt ? 1 : 0);
    statement.bind(4, item.encrypt ? Encipher(item.json_data) : item.json_data);
    statement.exec();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<ConfigItem> ConfigTable::Get(std::string_view key) {
  if (!IsOpen() || key.empty()) return std::nullopt;
  try {
    SQLite::Statement statement(*database, "SELECT * FROM configs where key=?");
    statement.bind(1, std::string(key));
    if (!statement.executeStep()) return std::nullopt;
    return ReadItem(statement);
  } catch (...) {
    return std::nullopt;
  }
}

void ConfigTable::Delete(std::string_view key) {
  if (!IsOpen() || key.empty()) return;
  try {
    SQLite::Statement statement(*database, "DELETE FROM configs where key=?");
    statement.bind(1, std::string(key));
    statement.exec();
  } catch (...) {
  }
}

ConfigItem ConfigTable::ReadItem(SQLite::Statement& row) {
  ConfigItem item;
  // Result columns count from 0 and column 0 is the id, so these indexes depend on the column
  // order in kCreateStatement.
  item.key = row.getColumn(1).getString();
  item.value = row.getColumn(2).getString();
  item.encrypt = row.getColumn(3).getInt64() != 0;
  item.json_data = row.getColumn(4).getString();
  if (item.encrypt) item.json_data = Decipher(item.json_data);
  return item;
}

}  // namespace config_table
