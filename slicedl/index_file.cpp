// Index file text: writing with nlohmann-json and a strict, typed reading.
#include "slicedl/index_file.h"

#include <nlohmann/json.hpp>

namespace slicedl {
namespace {

using nlohmann::json;

// Throws when the key is missing; ParseIndex catches this and reports the message through its
// error. The reference points into the object and is valid only as long as that lives.
const json& Key(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) throw std::runtime_error(std::string("key missing: ") + name);
  return *it;
}

int64_t Integer(const json& object, const char* name) {
  const json& v = Key(object, name);
  if (!v.is_number_integer()) throw std::runtime_error(std::string("not an integer: ") + name);
  // Non-negative numbers are parsed as unsigned, so 9223372036854775808 gets this far and would
  // turn negative in the int64_t conversion below.
  if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
    throw std::runtime_error(std::string("out of range: ") + name);
  return v.get<int64_t>();
}

std::string Text(const json& object, const char* name) {
  const json& v = Key(object, name);
  if (!v.is_string()) throw std::runtime_error(std::string("not a string: ") + name);
  return v.get<std::string>();
}

}  // namespace

std::string SerializeIndex(const IndexRecord& record) {
  json slices = json::array();
  for (const IndexSlice& s : record.slices)
    slices.push_back({{"begin", s.begin}, {"capacity", s.capacity}, {"end", s.end}, {"index", s.index}});
  json object = {
      {"content_md5", record.content_md5},
      {"file_size", record.file_size},
      {"redirect_url", record.redirect_url},
      {"slices", std::move(slices)},
      {"target_tmp_file_path", record.target_tmp_file_path},
      {"update_time", record.update_time},
      {"url", record.url},
  };
  // Keys of our own, sorting after "url": the bytes before them stay as every reader knows them,
  // and a reader that does not know them passes them over.
  if (!record.validator_etag.empty()) object["validator_etag"] = record.validator_etag;
  if (!record.validator_last_modified.empty()) object["validator_last_modified"] = record.validator_last_modified;
  // nlohmann's object is an ordered std::map, so dump() gives ascending keys; invalid UTF-8 in
  // a URL is replaced rather than thrown.
  return std::string(kIndexMagic) + object.dump(-1, ' ', false, json::error_handler_t::replace);
}

IndexParse ParseIndex(std::string_view bytes, IndexRecord& record, std::string& error) {
  if (bytes.size() < kIndexMagic.size() || bytes.substr(0, kIndexMagic.size()) != kIndexMagic) {
    error = "bad magic";
    return IndexParse::kBadMagic;
  }
  std::string_view text = bytes.substr(kIndexMagic.size());
  // The JSON parser accepts nothing but whitespace after the value, so anything from the first
  // zero byte on must be cut off before parsing.
  if (const size_t zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
  try {
    const json object = json::parse(text);
    if (!object.is_object()) throw std::runtime_error("not an object");
    // Filled apart from the caller's record and moved over only once everything has been read, so
    // a failure halfway leaves that record unchanged.
    IndexRecord r;
    r.content_md5 = Text(object, "content_md5");
    r.file_size = Integer(object, "file_size");
    r.redirect_url = Text(object, "redirect_url");
    r.target_tmp_file_path = Text(object, "target_tmp_file_path");
    r.update_time = Integer(object, "update_time");
    r.url = Text(object, "url");
    // Only absence is tolerated: a validator that is present but not a string still fails the
    // whole parse.
    if (object.contains("validator_etag")) r.validator_etag = Text(object, "validator_etag");
    if (object.contains("validator_last_modified")) r.validator_last_modified = Text(object, "validator_last_modified");
    if (const auto it = object.find("slices"); it != object.end()) {
      if (!it->is_array()) throw std::runtime_error("not an array: slices");
      for (const json& s : *it) {
        if (!s.is_object()) throw std::runtime_error("not an object: slice");
        IndexSlice slice;
        slice.begin = Integer(s, "begin");
        slice.capacity = Integer(s, "capacity");
        slice.end = Integer(s, "end");
        const int64_t index = Integer(s, "index");
        // Checked before the narrowing cast, which would turn 4294967296 into 0 and let a wrong
        // index pass for a real one.
        if (index < INT32_MIN || index > INT32_MAX) throw std::runtime_error("out of range: index");
        slice.index = static_cast<int32_t>(index);
        r.slices.push_back(slice);
      }
    }
    record = std::move(r);
    return IndexParse::kOk;
  } catch (const std::exception& e) {
    // Takes in the JSON library's own exceptions as well as those thrown above, since both derive
    // from std::exception.
    error = e.what();
    return IndexParse::kBadJson;
  }
}

// Walks the slices with the next expected byte. For 100 bytes, slices 0-49 and 50-99 move it from
// 0 to 50 to 100, which equals the size; a second slice starting at 51 fails at once, and a
// missing one leaves it at 50.
bool IsSoundLayout(const std::vector<IndexSlice>& slices, int64_t file_size) {
  // The open-ended slice is the one plan that allows an unknown size. With a known size of 100 its
  // capacity may be 0 to 100.
  if (slices.size() == 1 && slices[0].end == -1)
    return slices[0].begin == 0 && slices[0].capacity >= 0 && (file_size < 0 || slices[0].capacity <= file_size);
  if (slices.empty() || file_size <= 0) return false;
  int64_t next = 0;
  for (const IndexSlice& s : slices) {
    // Keeping end below file_size also keeps the sums with + 1 below from overflowing.
    if (s.begin != next || s.end < s.begin || s.end >= file_size) return false;
    // The end is inclusive, so slice 0-49 holds 50 bytes and a capacity of 50 means it is
    // complete.
    if (s.capacity < 0 || s.capacity > s.end - s.begin + 1) return false;
    next = s.end + 1;
  }
  return next == file_size;
}

}  // namespace slicedl
