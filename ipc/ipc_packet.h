// The IPC message of the product family and its compact JSON text (followed by one NUL on the
// wire). A received packet is outside input: its size and nesting are bounded before it is
// parsed, and its numbers are range-checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/client_type.h"

namespace ipc {

struct IpcPacket {
  IpcPacket() = default;
  // For sending: stamps uac (elevated, decided once), send time, a new unique id and the own
  // process id; addressed to every process of `to`.
  IpcPacket(ClientType from, ClientType to, int32_t msg_id, nlohmann::json data, bool handle_self_ipc);

  ClientType from = ClientType::Unknown;
  ClientType to = ClientType::Unknown;
  int32_t msg_id = 0;
  nlohmann::json data;
  std::optional<bool> uac = true;
  std::optional<bool> handle_self_ipc = false;
  std::optional<uint64_t> send_time_us;
  std::optional<std::string> unique_id;
  std::optional<uint64_t> from_process_id = 0;
  std::optional<uint64_t> to_process_id = 0;
  // Present and not empty: the packet is a query, answered on this channel.
  std::optional<std::string> response_channel;
};

// The kind of a query; the installer knows one.
enum class QueryId : int32_t { StopDownload = 50001 };

// The data of a query packet.
struct QueryRequest {
  int32_t query_id = 0;
  nlohmann::json data;
};

// Message ids that pass through the installer.
inline constexpr int32_t kQueryMessage = 9999;
inline constexpr int32_t kPseudoProtocolMessage = 10003;
inline constexpr int32_t kAppInstallStateMessage = 50001;
inline constexpr int32_t kInstallCtrlMessage = 50002;
inline constexpr int32_t kPackageInstallStateMessage = 80001;

// Bounds on a received text, checked before it is parsed.
inline constexpr size_t kMaxPacketBytes = 1 << 20;
inline constexpr int kMaxJsonDepth = 64;

// Throws the JSON library's exceptions, or std::out_of_range for a number outside its field's range.
void to_json(nlohmann::json& j, const IpcPacket& p);
void from_json(const nlohmann::json& j, IpcPacket& p);
void to_json(nlohmann::json& j, const QueryRequest& r);
void from_json(const nlohmann::json& j, QueryRequest& r);

// Now, in microseconds since 1970-01-01 UTC.
uint64_t NowMicroseconds();

// The compact text (raw UTF-8; bytes of a string that are not UTF-8 become U+FFFD). Never throws
// on the packet's texts.
std::string PacketText(const IpcPacket& packet);

// The JSON value of received bytes (up to their first NUL): none, with the reason in `why`, when
// the text is too long, nested too deep or not one JSON value.
std::optional<nlohmann::json> ParseBoundedJson(const void* data, size_t size, std::string* why);
// A received packet; none, with the reason, when the text is not a packet.
std::optional<IpcPacket> ParsePacket(const void* data, size_t size, std::string* why);

// The current process id.
uint64_t CurrentProcessId();

}  // namespace ipc
