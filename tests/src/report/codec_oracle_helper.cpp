// Drives the tag codec and the package pipeline for the Python oracle, one request per line:
//   write <json fields>      -> hex of the fields written with TagWriter
//   read <hex>               -> json fields, read back generically with TagReader
//   find <tag> <hex>         -> hex of the string at that tag, after skipping what comes before
//   pack <code> <json map>   -> hex of the frame PackRequestBytes makes (code "-": empty)
//   reply <key> <hex>        -> the verdict of a reply frame under the session key, or "none"
// Fields are {"tag", "kind", "value"} with kind int, string, simple (bytes in hex), map or
// bytesmap ([key hex, value hex] pairs), struct or list (fields).
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/text_convert.h"
#include "src/report/codec/report_messages.h"
#include "src/report/codec/tag_codec.h"
#include "src/report/codec/tag_reader.h"
#include "src/report/codec/tag_writer.h"
#include "src/report/pharil_client.h"
#include "src/report/reply_parsing.h"
#include "src/report/request_packing.h"
#include "src/report/utils/log/log.h"

namespace {

using nlohmann::json;

// An odd digit at the end is ignored, and an empty text gives empty bytes.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Hex(std::string_view bytes) { return BytesToHex(bytes.data(), bytes.size()); }

// Declared ahead because the calls form a circle: a record writes its fields with WriteFields,
// which reaches WriteField, which in turn builds a record for a nested struct.
int WriteFields(TagWriter& w, const json& fields);

class GenericRecord : public TagRecord {
 public:
  // The default is an empty array, so a record without fields prints as [] and not as null.
  explicit GenericRecord(json fields = json::array()) : TagRecord("oracle.Generic"), fields_(std::move(fields)) {}
  int Write(TagWriter& w) const override { return WriteFields(w, fields_); }
  int Read(TagReader& r) override;
  const json& fields() const { return fields_; }

 private:
  json fields_;
};

// The pairs come as an array and not as a JSON object, so their order and any repeated keys reach
// the map.
TagMap MapOf(const json& pairs) {
  TagMap map("string");
  for (const json& pair : pairs) map.Add(FromHex(pair[0]), FromHex(pair[1]));
  return map;
}

int WriteField(TagWriter& w, const json& f) {
  const auto tag = f["tag"].get<uint8_t>();
  const std::string kind = f["kind"];
  const json& v = f["value"];
  // The writer picks the width from the value, so a request cannot ask for a particular integer
  // type.
  if (kind == "int") return w.WriteInt64(v.get<int64_t>(), tag);
  if (kind == "string") return w.WriteString(FromHex(v), tag);
  if (kind == "simple") return w.WriteSimpleList(FromHex(v), tag);
  if (kind == "map") return w.WriteMap(MapOf(v), tag);
  if (kind == "bytesmap") return w.WriteBytesMap(MapOf(v), tag);
  if (kind == "struct") return w.WriteStruct(GenericRecord(v));  // always at tag 0
  if (kind == "list") {
    TagList list("oracle.Generic");
    for (const json& element : v) {
      // Each element is encoded by a writer of its own and added as finished bytes, head included.
      // The first element that fails ends the whole field.
      TagWriter one;
      if (const int rc = WriteField(one, element); rc != kTagOk) return rc;
      list.Append(one.bytes());
    }
    return w.WriteList(list, tag);
  }
  // An unknown kind ends up here, and the request is answered with "error".
  return kTagNoMemory;
}

int WriteFields(TagWriter& w, const json& fields) {
  for (const json& f : fields)
    if (const int rc = WriteField(w, f); rc != kTagOk) return rc;
  return kTagOk;
}

// Reads the field at the reader's position, whatever its type, as a description.
int ReadAnyField(TagReader& r, json* out) {
  if (r.ReadHead() < 0) return kTagDecodeError;
  // The typed reads below ask for this same tag again, so they must still find the field whose
  // head was just examined.
  const uint8_t tag = r.head_tag(), type = r.head_type();
  json f = {{"tag", tag}};
  int rc = kTagOk;
  switch (type) {
    case kTagChar:
    case kTagShort:
    case kTagInt32:
    case kTagInt64:
    case kTagZero: {
      int64_t v = 0;
      rc = r.ReadInt64(v, tag);
      f["kind"] = "int";
      f["value"] = v;
      break;
    }
    case kTagString1:
    case kTagString4: {
      TagBuffer b;
      rc = r.ReadString(b, tag, true);
      f["kind"] = "string";
      f["value"] = Hex(b.view());
      break;
    }
    case kTagSimpleList: {
      TagBuffer b;
      rc = r.ReadSimpleList(b, tag);
      f["kind"] = "simple";
      f["value"] = Hex(b.view());
      break;
    }
    case kTagMap: {
      TagMap map("string");
      rc = r.ReadMap(map, tag, true);
      json pairs = json::array();
      bool bytes_values = false;
      // Checking rc in the condition keeps the loop from walking a map whose read failed.
      for (int32_t i = 0; rc == kTagOk && i < map.count(); ++i) {
        json key, value;
        // Keys and values are stored as encoded fields with their own heads, so each one is opened
        // with a separate reader.
        TagReader kr(*map.keys().Element(i)), vr(*map.values().Element(i));
        if (ReadAnyField(kr, &key) != kTagOk || ReadAnyField(vr, &value) != kTagOk) return kTagDecodeError;
        // The last entry decides the kind, and a map without entries is reported as "map" even if
        // it was written as a bytesmap.
        bytes_values = value["kind"] == "simple";
        pairs.push_back({key["value"], value["value"]});
      }
      f["kind"] = bytes_values ? "bytesmap" : "map";
      f["value"] = pairs;
      break;
    }
    case kTagList: {
      TagList list("oracle.Generic");
      rc = r.ReadList(list, tag);
      json elements = json::array();
      for (int32_t i = 0; rc == kTagOk && i < list.count(); ++i) {
        json element;
        // As with map entries, an element holds its complete encoding and gets its own reader.
        TagReader er(*list.Element(i));
        if (ReadAnyField(er, &element) != kTagOk) return kTagDecodeError;
        elements.push_back(element);
      }
      f["kind"] = "list";
      f["value"] = elements;
      break;
    }
    case kTagStructBegin: {
      GenericRecord record;
      rc = r.ReadStruct(record);
      f["kind"] = "struct";
      f["value"] = record.fields();
      break;
    }
    // A struct end also lands here, so one that stands where a field should start is an error.
    default: return kTagDecodeError;
  }
  *out = f;
  return rc;
}

int GenericRecord::Read(TagReader& r) {
  // Starting from an empty array keeps the fields of an earlier read out of the result.
  fields_ = json::array();
  // The loop runs to the end of the reader and does not recognise an end mark, so for a nested
  // struct it needs a reader that covers the body alone. Empty input gives [] and counts as
  // success.
  while (r.remaining() > 0) {
    json f;
    if (const int rc = ReadAnyField(r, &f); rc != kTagOk) return rc;
    fields_.push_back(f);
  }
  return kTagOk;
}

}  // namespace

int main() {
  // Logging is switched off before InitSDK, so the setup is covered as well.
  Pharil::Logger::SwitchOff();
  PharilConfig config;
  // The key is fixed so that packed frames can be compared with a known value, and the other side
  // has to expect the same one.
  config.app_key = "ORACLEAPPKEY0001";
  PharilClient::InitSDK(config);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "write") {
      std::string rest;
      // The rest of the line starts with the blank after the operation, which the JSON parser
      // skips.
      std::getline(in, rest);
      TagWriter w;
      std::cout << (WriteFields(w, json::parse(rest)) == kTagOk ? Hex(w.bytes()) : "error");
    } else if (op == "read") {
      std::string hex;
      in >> hex;
      GenericRecord record;
      TagReader r(FromHex(hex));
      std::cout << (record.Read(r) == kTagOk ? record.fields().dump() : "error");
    } else if (op == "find") {
      int tag = 0;
      std::string hex;
      in >> tag >> hex;
      TagReader r(FromHex(hex));
      TagBuffer b;
      std::cout << (r.ReadString(b, static_cast<uint8_t>(tag), true) == kTagOk ? Hex(b.view()) : "error");
    } else if (op == "pack") {
      std::string code, rest;
      in >> code;
      std::getline(in, rest);
      std::map<std::string, std::string> params;
      const json given = json::parse(rest);
      // Names and values arrive in hex, so bytes that are not valid JSON text can be passed too.
      // The std::map then sorts them by decoded name, whatever their order in the request.
      for (const auto& [k, v] : given.items()) params[FromHex(k)] = FromHex(v.get<std::string>());
      std::string payload;
      // An empty code could not be read as a word of the line, so "-" stands for it.
      const std::string event_code = code == "-" ? std::string() : FromHex(code);
      std::cout << (PackRequestBytes(event_code, params, &payload) ? Hex(payload) : "error");
    } else if (op == "reply") {
      std::string key, hex;
      in >> key >> hex;
      const auto socket_package = ParseSocketResponse(FromHex(hex));
      // The key is used as it was typed, while the frame is hex. A frame that fails to parse and a
      // body without a verdict both print "none".
      const auto verdict = socket_package ? ParseResponsePackage(socket_package->body.view(), key) : nullptr;
      std::cout << (verdict ? std::to_string(verdict->result) : "none");
    } else {
      std::cerr << "unknown request " << op << "\n";
      // An unknown word ends the program with status 2 and no answer line. A blank line does the
      // same, because its operation is empty.
      return 2;
    }
    // Each request gets exactly one line, flushed at once, so a caller on a pipe can wait for the
    // answer before it sends the next request.
    std::cout << "\n" << std::flush;
  }
  return 0;
}
