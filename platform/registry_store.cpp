// The registry's SQLite file over SQLiteCpp: schema, connection cache and the row operations.
#include "platform/registry_store.h"

#include <locale.h>
#include <sqlite3.h>  // the result codes; every call goes through SQLiteCpp
#include <sys/stat.h>
#include <wctype.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include "platform/machine_root.h"
#include "platform/never_destroyed.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace platform::registry_detail {
namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 15000;

// The schema is documented in docs/registry.md; change both together.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS reg_keys(
  id        INTEGER PRIMARY KEY AUTOINCREMENT,
  parent    INTEGER REFERENCES reg_keys(id) ON DELETE CASCADE,
  path      TEXT NOT NULL,
  path_fold TEXT NOT NULL UNIQUE
);
CREATE INDEX IF NOT EXISTS reg_keys_by_parent ON reg_keys(parent, path_fold);
CREATE TABLE IF NOT EXISTS reg_values(
  id        INTEGER PRIMARY KEY AUTOINCREMENT,
  key       INTEGER NOT NULL REFERENCES reg_keys(id) ON DELETE CASCADE,
  name      TEXT NOT NULL,
  name_fold TEXT NOT NULL,
  type      INTEGER NOT NULL,
  data      BLOB NOT NULL,
  UNIQUE(key, name_fold)
);
CREATE TABLE IF NOT EXISTS reg_types(
  type INTEGER PRIMARY KEY,
  name TEXT NOT NULL
);
INSERT OR IGNORE INTO reg_types(type, name) VALUES
  (0, 'REG_NONE'), (1, 'REG_SZ'), (2, 'REG_EXPAND_SZ'), (3, 'REG_BINARY'),
  (4, 'REG_DWORD'), (7, 'REG_MULTI_SZ'), (11, 'REG_QWORD');
)sql";

// The keys that exist on every machine, parents first.
constexpr const char16_t* kPredefinedKeys[] = {
    u"HKEY_LOCAL_MACHINE",
    u"HKEY_CURRENT_USER",
    u"HKEY_LOCAL_MACHINE\\SOFTWARE",
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes",
};

uint32_t FromSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return kErrorSuccess;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return kErrorBusy;
    case SQLITE_FULL: return kErrorDiskFull;
    case SQLITE_NOMEM: return kErrorNotEnoughMemory;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return kErrorAccessDenied;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return kErrorBadDb;
    case SQLITE_TOOBIG: return kErrorInvalidParameter;
    default: return kErrorRegistryIoFailed;
  }
}

uint32_t Exec(SQLite::Database& db, const char* sql) { return FromSqlite(db.tryExec(sql)); }

locale_t UnicodeLocale() {
  // glibc has C.UTF-8 built in, so every process folds names the same way.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

bool StatFile(const std::filesystem::path& file, FileId* id) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return false;
  *id = {st.st_dev, st.st_ino};
  return true;
}

}  // namespace

// One prepared statement; every value reaches SQL as a bound parameter. The library's
// exceptions end here: each step answers the SQLite result code.
class Statement {
 public:
  // The store keeps the prepared statement for its next use; this object resets it.
  Statement(RegistryStore& store, const char* sql) : stmt_(store.Prepared(sql, &rc_)) {}
  ~Statement() {
    if (!stmt_) return;
    stmt_->tryReset();
    try {
      stmt_->clearBindings();
    } catch (const SQLite::Exception&) {
      // Only a statement already gone can refuse; its next use prepares it again.
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t v) {
    return Guarded([&] { stmt_->bind(index, v); });
  }
  Statement& Bind(int index, std::string_view text) {
    return Guarded([&] { stmt_->bind(index, std::string(text)); });
  }
  Statement& BindBlob(int index, std::span<const uint8_t> bytes) {
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
      if (rc_ == SQLITE_OK) rc_ = SQLITE_TOOBIG;
      return *this;
    }
    // A zero-length blob, not NULL, for an empty value: the pointer must not be null then.
    static constexpr uint8_t kNoBytes = 0;
    const uint8_t* data = bytes.empty() ? &kNoBytes : bytes.data();
    return Guarded([&] { stmt_->bind(index, data, static_cast<int>(bytes.size())); });
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() {
    if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW) return rc_;
    return stmt_->tryExecuteStep();
  }
  // Runs a statement that returns no rows.
  uint32_t Run() {
    const int rc = Step();
    return rc == SQLITE_DONE ? kErrorSuccess : FromSqlite(rc);
  }

  int64_t Int(int col) const { return stmt_->getColumn(col).getInt64(); }
  std::u16string Text(int col) const {
    const SQLite::Column column = stmt_->getColumn(col);
    const char* p = column.getText(nullptr);
    return p ? Utf8ToUtf16(std::string_view(p, static_cast<size_t>(column.getBytes()))) : std::u16string();
  }
  std::vector<uint8_t> Blob(int col) const {
    const SQLite::Column column = stmt_->getColumn(col);
    const auto* p = static_cast<const uint8_t*>(column.getBlob());
    return p ? std::vector<uint8_t>(p, p + column.getBytes()) : std::vector<uint8_t>();
  }

 private:
  template <typename Fn>
  Statement& Guarded(const Fn& fn) {
    if (rc_ != SQLITE_OK) return *this;
    try {
      fn();
    } catch (const SQLite::Exception& e) {
      rc_ = e.getErrorCode();
    }
    return *this;
  }

  SQLite::Statement* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};


// A row query that answers one row or none: kErrorSuccess, `missing`, or the SQL error.
uint32_t StepOne(Statement& stmt, uint32_t missing) {
  const int rc = stmt.Step();
  if (rc == SQLITE_ROW) return kErrorSuccess;
  return rc == SQLITE_DONE ? missing : FromSqlite(rc);
}

bool IsPredefinedKey(std::u16string_view path) {
  const std::string fold = FoldName(path);
  for (const char16_t* key : kPredefinedKeys)
    if (FoldName(key) == fold) return true;
  return false;
}

std::string FoldName(std::u16string_view name) {
  std::u16string folded(name);
  const locale_t loc = UnicodeLocale();
  for (char16_t& c : folded) {
    if (c >= u'a' && c <= u'z') {
      c = static_cast<char16_t>(c - 32);
    } else if (c >= 0x80 && (c < 0xD800 || c > 0xDFFF) && loc) {
      const wint_t up = towupper_l(c, loc);
      if (up <= 0xFFFF) c = static_cast<char16_t>(up);
    }
  }
  return Utf16ToUtf8(folded);
}

std::shared_ptr<RegistryStore> RegistryStore::ForMachineRoot(uint32_t* error) {
  // Never destroyed: threads that outlive main (detached workers) may still write the registry.
  struct Cache {
    std::mutex mutex;
    std::shared_ptr<RegistryStore> store;
    std::filesystem::path file;
    FileId id;
  };
  static NeverDestroyed<Cache> cache;
  std::shared_ptr<RegistryStore>& cached = cache->store;
  std::filesystem::path& cached_file = cache->file;
  FileId& cached_id = cache->id;

  const std::filesystem::path file = MachineFile("registry.db");
  std::lock_guard lock(cache->mutex);
  FileId id;
  // Reopen when the root changed or the file was replaced under us (a test resetting it).
  if (cached && file == cached_file && StatFile(file, &id) && id == cached_id) {
    *error = kErrorSuccess;
    return cached;
  }
  std::unique_ptr<RegistryStore> store;
  // Processes that find no file yet race to make it; SQLite answers some of that race (the
  // switch to WAL, the first look at a new WAL) with SQLITE_BUSY at once, without waiting.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  while ((*error = Open(file, &store)) == kErrorBusy && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (*error != kErrorSuccess) return nullptr;
  cached = std::move(store);
  cached_file = file;
  if (!StatFile(file, &cached_id)) cached_id = {};
  return cached;
}

uint32_t RegistryStore::Open(const std::filesystem::path& file, std::unique_ptr<RegistryStore>* out) {
  std::unique_ptr<SQLite::Database> db;
  try {
    db = std::make_unique<SQLite::Database>(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE |
                                                               SQLite::OPEN_NOMUTEX, kBusyTimeoutMs);
  } catch (const SQLite::Exception& e) {
    return FromSqlite(e.getErrorCode());
  }
  SQLite::Database& raw = *db;
  std::unique_ptr<RegistryStore> store(new RegistryStore(std::move(db)));

  uint32_t err = Exec(raw, "PRAGMA journal_mode=WAL");
  // Like the Windows registry, which flushes lazily: a crash of the program loses nothing,
  // a power cut may lose the last writes, never the file's consistency.
  if (err == kErrorSuccess) err = Exec(raw, "PRAGMA synchronous=NORMAL");
  if (err == kErrorSuccess) err = Exec(raw, "PRAGMA foreign_keys=ON");
  if (err != kErrorSuccess) return err;

  err = store->Transaction(true, [&]() -> uint32_t {
    Statement version(*store, "PRAGMA user_version");
    if (uint32_t e = StepOne(version, kErrorBadDb)) return e;
    const int64_t found = version.Int(0);
    if (found == kSchemaVersion) return kErrorSuccess;
    if (found != 0) return kErrorBadDb;  // a newer layout than this program knows
    if (uint32_t e = Exec(raw, kSchema)) return e;
    int64_t parent = 0;
    for (const char16_t* path : kPredefinedKeys) {
      const std::u16string_view p(path);
      const size_t cut = p.rfind(u'\\');
      int64_t id = 0;
      if (cut != std::u16string_view::npos) {
        if (uint32_t e = store->FindKey(p.substr(0, cut), &parent, nullptr)) return e;
      } else {
        parent = 0;
      }
      if (uint32_t e = store->InsertKey(parent, p, &id)) return e;
    }
    return Exec(raw, "PRAGMA user_version=1");
  });
  if (err != kErrorSuccess) return err;
  *out = std::move(store);
  return kErrorSuccess;
}

RegistryStore::RegistryStore(std::unique_ptr<SQLite::Database> db) : db_(std::move(db)) {}

// The statements go before the connection.
RegistryStore::~RegistryStore() { statements_.clear(); }

SQLite::Statement* RegistryStore::Prepared(const char* sql, int* rc) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) {
    *rc = SQLITE_OK;
    return it->second.get();
  }
  try {
    auto stmt = std::make_unique<SQLite::Statement>(*db_, sql);
    *rc = SQLITE_OK;
    return statements_.emplace(sql, std::move(stmt)).first->second.get();
  } catch (const SQLite::Exception& e) {
    *rc = e.getErrorCode();
    return nullptr;
  }
}

uint32_t RegistryStore::Transaction(bool write, const std::function<uint32_t()>& body) {
  std::lock_guard lock(mutex_);
  if (uint32_t e = Statement(*this, write ? "BEGIN IMMEDIATE" : "BEGIN").Run()) return e;
  uint32_t err = body();
  if (err == kErrorSuccess) err = Statement(*this, "COMMIT").Run();
  // A failed body or COMMIT leaves the transaction open (or SQLite ended it already, which the
  // ROLLBACK then merely reports).
  if (err != kErrorSuccess) Statement(*this, "ROLLBACK").Run();
  return err;
}

uint32_t RegistryStore::FindKey(std::u16string_view path, int64_t* id, std::u16string* stored_path) {
  Statement stmt(*this, "SELECT id, path FROM reg_keys WHERE path_fold = ?1");
  stmt.Bind(1, FoldName(path));
  if (uint32_t e = StepOne(stmt, kErrorFileNotFound)) return e;
  *id = stmt.Int(0);
  if (stored_path) *stored_path = stmt.Text(1);
  return kErrorSuccess;
}

uint32_t RegistryStore::KeyPath(int64_t id, std::u16string* stored_path) {
  Statement stmt(*this, "SELECT path FROM reg_keys WHERE id = ?1");
  stmt.Bind(1, id);
  if (uint32_t e = StepOne(stmt, kErrorKeyDeleted)) return e;
  *stored_path = stmt.Text(0);
  return kErrorSuccess;
}

uint32_t RegistryStore::InsertKey(int64_t parent, std::u16string_view path, int64_t* id) {
  Statement stmt(*this, "INSERT INTO reg_keys(parent, path, path_fold) VALUES (NULLIF(?1, 0), ?2, ?3)");
  stmt.Bind(1, parent).Bind(2, Utf16ToUtf8(path)).Bind(3, FoldName(path));
  if (uint32_t e = stmt.Run()) return e;
  *id = db_->getLastInsertRowid();
  return kErrorSuccess;
}

uint32_t RegistryStore::SubKeyAt(int64_t id, uint32_t index, std::u16string* stored_path) {
  Statement stmt(*this, "SELECT path FROM reg_keys WHERE parent = ?1 ORDER BY path_fold LIMIT 1 OFFSET ?2");
  stmt.Bind(1, id).Bind(2, static_cast<int64_t>(index));
  if (uint32_t e = StepOne(stmt, kErrorNoMoreItems)) return e;
  *stored_path = stmt.Text(0);
  return kErrorSuccess;
}

uint32_t RegistryStore::RemoveKey(int64_t id) {
  Statement stmt(*this, "DELETE FROM reg_keys WHERE id = ?1");
  return stmt.Bind(1, id).Run();
}

uint32_t RegistryStore::RemoveBelow(int64_t id, std::u16string_view path) {
  // Every path below "P" sorts between "P\" and "P]" (']' follows '\').
  const std::string fold = FoldName(path);
  Statement keys(*this, "DELETE FROM reg_keys WHERE path_fold > ?1 AND path_fold < ?2");
  if (uint32_t e = keys.Bind(1, fold + "\\").Bind(2, fold + "]").Run()) return e;
  Statement values(*this, "DELETE FROM reg_values WHERE key = ?1");
  return values.Bind(1, id).Run();
}

uint32_t RegistryStore::GetValue(int64_t key, std::u16string_view name, uint32_t* type,
                                 std::vector<uint8_t>* data) {
  Statement stmt(*this, "SELECT type, data FROM reg_values WHERE key = ?1 AND name_fold = ?2");
  stmt.Bind(1, key).Bind(2, FoldName(name));
  if (uint32_t e = StepOne(stmt, kErrorFileNotFound)) return e;
  *type = static_cast<uint32_t>(stmt.Int(0));
  *data = stmt.Blob(1);
  return kErrorSuccess;
}

uint32_t RegistryStore::PutValue(int64_t key, std::u16string_view name, uint32_t type,
                                 std::span<const uint8_t> data) {
  // An existing value keeps its name's case and its place in the enumeration.
  Statement stmt(*this,
                 "INSERT INTO reg_values(key, name, name_fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
                 "ON CONFLICT(key, name_fold) DO UPDATE SET type = excluded.type, data = excluded.data");
  stmt.Bind(1, key).Bind(2, Utf16ToUtf8(name)).Bind(3, FoldName(name)).Bind(4, static_cast<int64_t>(type));
  return stmt.BindBlob(5, data).Run();
}

uint32_t RegistryStore::RemoveValue(int64_t key, std::u16string_view name) {
  Statement stmt(*this, "DELETE FROM reg_values WHERE key = ?1 AND name_fold = ?2");
  if (uint32_t e = stmt.Bind(1, key).Bind(2, FoldName(name)).Run()) return e;
  return db_->getChanges() > 0 ? kErrorSuccess : kErrorFileNotFound;
}

uint32_t RegistryStore::ValueAt(int64_t key, uint32_t index, std::u16string* name, uint32_t* type,
                                std::vector<uint8_t>* data) {
  Statement stmt(*this, "SELECT name, type, data FROM reg_values WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
  stmt.Bind(1, key).Bind(2, static_cast<int64_t>(index));
  if (uint32_t e = StepOne(stmt, kErrorNoMoreItems)) return e;
  *name = stmt.Text(0);
  *type = static_cast<uint32_t>(stmt.Int(1));
  *data = stmt.Blob(2);
  return kErrorSuccess;
}

}  // namespace platform::registry_detail
