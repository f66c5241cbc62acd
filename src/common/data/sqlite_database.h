// An open SQLite file of the product's local stores: write-ahead journal, full synchronous
// commits, the POWER function and one table. Every failure leaves it closed; nothing throws.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

class SqliteDatabase {
 public:
  // Opens (creating it and its folders) the file at a Windows path, runs the create statement
  // and the product's pragmas. Any error leaves the store closed for the object's life.
  void Open(std::u16string_view path, const std::string& create_statement);

  bool IsOpen() const { return database != nullptr; }

  // Empty while the store is closed; shared so that copies of a store use one connection.
  std::shared_ptr<SQLite::Database> database;
};

// The Windows path of a file in the folder of the local databases ("db" under the
// application-data folder); the folder itself is created on the way.
std::u16string LocalDatabaseFile(std::u16string_view file_name);
