// The common head of every message record: its type name and how it writes and reads its
// fields. A record sits bare in a package, or as a struct field inside a list or a map value.
#pragma once

#include <string>

class TagReader;
class TagWriter;

class TagRecord {
 public:
  explicit TagRecord(std::string type_name) : type_name_(std::move(type_name)) {}
  virtual ~TagRecord() = default;

  const std::string& type_name() const { return type_name_; }
  // Appends the record's fields, in ascending tag order; the first failing field's status.
  virtual int Write(TagWriter& writer) const = 0;
  // Reads the fields from the reader's position; optional ones that are absent keep their defaults.
  virtual int Read(TagReader& reader) = 0;

 private:
  std::string type_name_;
};
