// Readers of the front end's IPC records. Packets are outside input: numbers must be integers
// within their field's range, never wrapped or truncated into another request.
#include "src/impl/install_interface.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Turns received JSON into the typed records: each from_json names its keys, Required and Optional
// fetch them, and the Read overload for the field's type converts the value. Integers pass through
// ReadInteger, which checks the range before narrowing. Errors leave as JSON library exceptions,
// so a caller must not use a record whose reading threw, as its earlier fields may already be
// filled.
int64_t ReadInteger(const json& v, int64_t low, int64_t high) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    // 3,000,000,000 for an int32_t field fails here and reaches the range error below. The low
    // bound needs no check, as callers pass 0 or less.
    if (u <= static_cast<uint64_t>(high)) return static_cast<int64_t>(u);
  } else if (v.is_number_integer()) {
    const auto i = v.get<int64_t>();
    if (i >= low && i <= high) return i;
  } else {
    throw json::type_error::create(302, "type must be integer, but is " + std::string(v.type_name()), &v);
  }
  throw json::out_of_range::create(406, "integer " + v.dump() + " is out of range", &v);
}

void Read(const json& v, std::string& out) { out = v.get<std::string>(); }
void Read(const json& v, bool& out) { out = v.get<bool>(); }
void Read(const json& v, int32_t& out) {
  out = static_cast<int32_t>(
      ReadInteger(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
void Read(const json& v, uint64_t& out) {
  // Taken directly, because values above the int64_t maximum would not fit through ReadInteger.
  // Signed values go there instead, where -1 is refused.
  if (v.is_number_unsigned()) {
    out = v.get<uint64_t>();
    return;
  }
  out = static_cast<uint64_t>(ReadInteger(v, 0, std::numeric_limits<int64_t>::max()));
}

template <typename T>
void Required(const json& j, const char* key, T& out) {
  Read(j.at(key), out);
}

template <typename T>
void Optional(const json& j, const char* key, std::optional<T>& out) {
  // Only absence is tolerated: a key that is present with null still throws in Read.
  if (!j.is_object() || !j.contains(key)) return;
  // Read into a local first, so a value that throws leaves the field as it was.
  T value{};
  Read(j.at(key), value);
  out = std::move(value);
}

}  // namespace

void from_json(const json& j, InstallerAppInstallState& state) {
  Required(j, "app_id", state.app_id);
  Required(j, "state", state.state);
  Required(j, "progress", state.progress);
  Required(j, "completed_size", state.completed_size);
  Required(j, "total_size", state.total_size);
  Required(j, "download_speed", state.download_speed);
  Required(j, "is_installing_engine", state.is_installing_engine);
  Optional(j, "app_type", state.app_type);
  Optional(j, "engine_name", state.engine_name);
}

void from_json(const json& j, InstallCtrl& ctrl) {
  Required(j, "code", ctrl.code);
  Optional(j, "app_id", ctrl.app_id);
  Optional(j, "source", ctrl.source);
}

void from_json(const json& j, QueryStopDownload& query) { Optional(j, "channel_id", query.channel_id); }

void to_json(json& j, const QueryStopDownload& query) {
  j = json::object();
  // Without a channel the result is an empty object, which from_json reads back as no channel.
  if (query.channel_id) j["channel_id"] = *query.channel_id;
}

IInstallNotify::IInstallNotify() = default;
IInstallNotify::~IInstallNotify() = default;
