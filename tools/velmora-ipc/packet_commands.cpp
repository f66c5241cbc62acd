// Packet commands, through the process's own IPC manager (its own type UNKNOWN, so the tool
// neither listens nor looks online unless it is asked to listen as a type).
#include "tools/velmora-ipc/packet_commands.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "foundation/elevation.h"
#include "ipc/channel/channel.h"
#include "ipc/ipc_manager.h"
#include "platform/named_mutex.h"
#include "platform/unicode.h"

namespace velmora_ipc {
namespace {

// Turns command-line words into typed values and runs one IPC operation per call: test whether a
// type is online, send a packet, listen, or query. The commands pass their words to Parse, then to
// TypeOf, Number and Data as needed, and return 2 through Usage before touching IPC if a piece is
// missing or unreadable. RunPacket and RunQuery initialise the IpcManager singleton as Unknown
// before using it, while RunListen opens a receiving channel of its own. Results go to stdout;
// usage and the listening notice go to stderr, so the output can be piped.
struct Options {
  std::map<std::string, std::string> values;  // --name VALUE
  std::map<std::string, bool> flags;          // --name
  std::vector<std::string> positional;
};

// Empty on an unknown option or one that lacks its value. A value option takes the next word
// whatever it looks like, so "--data --x" stores "--x", and a repeated option keeps its last
// value.
std::optional<Options> Parse(const std::vector<std::string>& args, const std::vector<std::string>& with_value) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      o.positional.push_back(a);
      continue;
    }
    const std::string name = a.substr(2);
    bool takes_value = false;
    for (const auto& v : with_value) takes_value = takes_value || v == name;
    if (takes_value) {
      if (i + 1 >= args.size()) return std::nullopt;
      o.values[name] = args[++i];
    } else if (name == "global" || name == "local" || name == "self") {
      o.flags[name] = true;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

// Whole int32 decimal text or empty. Eleven characters is the length of "-2147483648", so strtoll
// cannot overflow; "2147483648" passes the length test and is refused by the range.
std::optional<int64_t> Number(const std::string& text) {
  if (text.empty() || text.size() > 11) return std::nullopt;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return v;
}

// A client type by number or by name.
std::optional<ipc::ClientType> TypeOf(const std::string& text) {
  // A number wins before names are tried and is not checked against the list below, so an id
  // without a name is accepted here.
  if (auto n = Number(text)) return static_cast<ipc::ClientType>(*n);
  for (int32_t id : {10001, 10002, 10003, 10004, 10005, 10006, 10008, 10009, 10010, 10011, 10013, 10014, 10015, 20001,
                     20002, 30001, 40001, 50001, 60001, 70001})
    if (ipc::GetClientTypeName(static_cast<ipc::ClientType>(id)) == text) return static_cast<ipc::ClientType>(id);
  return std::nullopt;
}

// Three answers: Global, Local, or empty when neither was asked for, which is passed on as it is.
// With both flags given, global wins.
std::optional<bool> Namespace(const Options& o) {
  if (o.flags.count("global")) return true;
  if (o.flags.count("local")) return false;
  return std::nullopt;
}

// A missing --data is a present JSON null; an empty optional means the text did not parse. Callers
// rely on that difference to tell "no data" from bad usage.
std::optional<nlohmann::json> Data(const Options& o) {
  auto it = o.values.find("data");
  if (it == o.values.end()) return nlohmann::json(nullptr);
  // The final false turns parse exceptions off, so bad text comes back as a discarded value.
  nlohmann::json j = nlohmann::json::parse(it->second, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

int Usage(const char* text) {
  std::fprintf(stderr, "usage: velmora-ipc %s\n", text);
  return 2;
}

}  // namespace

int RunOnline(const std::vector<std::string>& args) {
  const auto o = Parse(args, {});
  const auto type = o && o->positional.size() == 1 ? TypeOf(o->positional[0]) : std::nullopt;
  if (!type) return Usage("online TYPE");
  // Global is asked first and the first hit ends the search, so a type online in both is reported
  // as Global.
  for (const bool global : {true, false}) {
    if (ipc::ReadyMutexExists(*type, global)) {
      std::printf("%s online (%s)\n", ipc::GetClientTypeName(*type).c_str(), global ? "Global" : "Local");
      return 0;
    }
  }
  std::printf("%s offline\n", ipc::GetClientTypeName(*type).c_str());
  return 1;
}

int RunPacket(const std::vector<std::string>& args) {
  const auto o = Parse(args, {"to", "msg", "data", "from"});
  const char* usage = "packet --to TYPE --msg ID [--data JSON] [--from TYPE] [--global|--local] [--self]";
  if (!o || !o->positional.empty() || !o->values.count("to") || !o->values.count("msg")) return Usage(usage);
  const auto to = TypeOf(o->values.at("to"));
  const auto msg = Number(o->values.at("msg"));
  // Leaving --from out gives Unknown, but a --from that cannot be read stays empty and ends in the
  // usage text.
  const auto from = o->values.count("from") ? TypeOf(o->values.at("from")) : std::optional(ipc::ClientType::Unknown);
  const auto data = Data(*o);
  if (!to || !msg || !from || !data) return Usage(usage);
  ipc::IpcManager::GetInstance().Init(ipc::ClientType::Unknown);
  auto packet = std::make_shared<ipc::IpcPacket>(*from, *to, static_cast<int32_t>(*msg), *data,
                                                 o->flags.count("self") > 0);
  const bool sent = ipc::SendPacket(packet, Namespace(*o));
  std::printf("%s\n", sent ? "sent" : "not sent");
  return sent ? 0 : 1;
}

int RunListen(const std::vector<std::string>& args) {
  const auto o = Parse(args, {"as", "count", "timeout"});
  const char* usage = "listen --as TYPE [--count N] [--timeout MS]";
  if (!o || !o->positional.empty() || !o->values.count("as")) return Usage(usage);
  const auto type = TypeOf(o->values.at("as"));
  const auto count = o->values.count("count") ? Number(o->values.at("count")) : std::optional<int64_t>(0);
  const auto timeout = o->values.count("timeout") ? Number(o->values.at("timeout")) : std::optional<int64_t>(0);
  // Zero stands for no limit in both numbers. Negative ones are refused here, so the cast to
  // uint32_t below cannot wrap.
  if (!type || !count || !timeout || *count < 0 || *timeout < 0) return Usage(usage);
  const std::string name = ipc::GetClientTypeName(*type);
  // TypeOf lets unnamed numbers through; they stop here because the name becomes the channel's
  // name.
  if (name == ipc::kUnknownClientName) return Usage(usage);
  const bool elevated = IsElevated();
  // Listens first, then shows itself online, as a process of that type does.
  conn::channel rx(name.c_str(), elevated, conn::receiver);
  auto ready = platform::NamedMutex::Create(platform::Utf8ToUtf16(ipc::GetReadyMutexName(*type, elevated)));
  if (ready) ready->Wait(0);
  std::fprintf(stderr, "listening as %s\n", name.c_str());
  std::fflush(stderr);
  int64_t got = 0;
  while (*count == 0 || got < *count) {
    // The timeout starts afresh for each message. With --count 2 --timeout 1000 and a single
    // arrival, the second wait ends the loop and the exit code is still 0.
    conn::buffer b = rx.recv(*timeout > 0 ? static_cast<uint32_t>(*timeout) : conn::kWaitForever);
    if (b.empty()) break;
    std::string why;
    auto value = ipc::ParseBoundedJson(b.data(), b.size(), &why);
    std::printf("%s\n", value ? value->dump().c_str() : ("(dropped: " + why + ")").c_str());
    std::fflush(stdout);
    // Dropped messages count too, so one unreadable packet satisfies --count 1.
    ++got;
  }
  if (ready) ready->Release();
  return got > 0 ? 0 : 1;
}

int RunQuery(const std::vector<std::string>& args) {
  const auto o = Parse(args, {"to", "id", "data", "timeout"});
  const char* usage = "query --to TYPE --id QUERY_ID [--data JSON] [--timeout MS] [--global|--local]";
  if (!o || !o->positional.empty() || !o->values.count("to") || !o->values.count("id")) return Usage(usage);
  const auto to = TypeOf(o->values.at("to"));
  const auto id = Number(o->values.at("id"));
  const auto timeout = o->values.count("timeout") ? Number(o->values.at("timeout")) : std::optional<int64_t>(5000);
  const auto data = Data(*o);
  if (!to || !id || !timeout || *timeout < 0 || !data) return Usage(usage);
  ipc::IpcManager::GetInstance().Init(ipc::ClientType::Unknown);
  const ipc::QueryResult r =
      ipc::IpcQuerier::DoQuery(*to, static_cast<int32_t>(*id), *data, static_cast<uint64_t>(*timeout), Namespace(*o));
  std::printf("status %d%s%s\n", r.status, r.status == 0 ? ": " : "", r.status == 0 ? r.answer.dump().c_str() : "");
  return r.status == 0 ? 0 : 1;
}

}  // namespace velmora_ipc
