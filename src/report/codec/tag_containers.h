// The codec's containers: a byte buffer that always ends in a NUL, a packed list of encoded or
// plain byte strings with its element type name, and a map kept as two parallel lists in the
// order its entries were added.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TagBuffer {
 public:
  TagBuffer() = default;
  explicit TagBuffer(std::string_view bytes) : bytes_(bytes) {}

  const char* data() const { return bytes_.c_str(); }  // followed by a NUL byte
  uint32_t length() const { return static_cast<uint32_t>(bytes_.size()); }
  std::string_view view() const { return bytes_; }
  const std::string& str() const { return bytes_; }

  // Room for n bytes and the terminator.
  int Reserve(int64_t n);
  // Replaces the contents with n bytes; -5 for a negative n or null bytes.
  int Assign(const void* bytes, int64_t n);
  int Append(const void* bytes, int64_t n);
  void Clear() { bytes_.clear(); }

 private:
  std::string bytes_;
};

class TagList {
 public:
  explicit TagList(std::string type_name) : type_name_(std::move(type_name)) {}

  const std::string& type_name() const { return type_name_; }
  int32_t count() const { return static_cast<int32_t>(offsets_.size() - 1); }
  // Copies n bytes to the end of the data area.
  int Append(const void* bytes, int64_t n);
  int Append(std::string_view bytes) { return Append(bytes.data(), static_cast<int64_t>(bytes.size())); }
  // Element i, or nothing when i is out of range.
  std::optional<std::string_view> Element(int32_t i) const;
  void Clear();

 private:
  std::string type_name_;
  std::string data_;
  std::vector<int32_t> offsets_{0};
};

class TagMap {
 public:
  explicit TagMap(std::string value_type_name) : keys_("string"), values_(std::move(value_type_name)) {}

  int32_t count() const { return keys_.count(); }
  TagList& keys() { return keys_; }
  TagList& values() { return values_; }
  const TagList& keys() const { return keys_; }
  const TagList& values() const { return values_; }

  // Appends one entry (the value only once the key went in).
  int Add(std::string_view key, std::string_view value);
  // The value of the first key that is exactly "detail"; -1 when there is none.
  int FindDetail(std::string_view* value) const;
  void Clear();

 private:
  TagList keys_;
  TagList values_;
};
