// velmora-collector: the report host's stand-in on 127.0.0.1 for tests and demos. It decrypts and
// decodes every package with its own private key, writes each event as one JSON line and answers
// as the host does, or as its fault switches say; see docs/collector.md.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/file_replace.h"
#include "platform/host_file.h"
#include "src/report/utils/log/log.h"
#include "tools/velmora-collector/collector_keys.h"
#include "tools/velmora-collector/fault_modes.h"
#include "tools/velmora-collector/package_decoder.h"
#include "tools/velmora-collector/reply_builder.h"

namespace {

// The handler does nothing but set this flag, since little else is allowed in a signal handler.
// The loop in Run looks at it on each pass.
volatile sig_atomic_t g_signalled = 0;
void OnSignal(int) { g_signalled = 1; }

// Set by Run once its loop has ended. The waits in the worker threads poll it, so joining them
// does not last as long as their timeouts.
std::atomic<bool> g_stopping{false};

constexpr const char* kUsage =
    "usage: velmora-collector [options]\n"
    "  --port N              TCP port on 127.0.0.1 (0, the default: any free port)\n"
    "  --machine-root DIR    write DIR/deployment.json pointing at this collector\n"
    "  --key FILE            the RSA private key (PEM): loaded when FILE exists, else made and kept there\n"
    "  --public-key-out FILE where to write the public key (default: beside deployment.json)\n"
    "  --events FILE         JSON-lines file of the decoded events\n"
    "  --port-file FILE      write the port as JSON once listening\n"
    "  --fault JSON          a fault rule (repeatable)\n"
    "  --faults-file FILE    fault rules, re-read whenever the file changes\n"
    "  --idle-timeout SEC    exit after SEC seconds without connections (default 300; 0: never)\n";

struct Options {
  int port = 0;
  std::filesystem::path machine_root, key, public_key_out, events, port_file, faults_file;
  std::vector<collector::FaultRule> faults;
  int idle_timeout_s = 300;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    // Help is the only option without a value, so this check comes before the name is looked up:
    // an unknown word at the end is reported as lacking a value.
    if (i + 1 >= argc) throw std::invalid_argument("option " + arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--port") o.port = std::stoi(value);
    else if (arg == "--machine-root") o.machine_root = value;
    else if (arg == "--key") o.key = value;
    else if (arg == "--public-key-out") o.public_key_out = value;
    else if (arg == "--events") o.events = value;
    else if (arg == "--port-file") o.port_file = value;
    else if (arg == "--faults-file") o.faults_file = value;
    else if (arg == "--idle-timeout") o.idle_timeout_s = std::stoi(value);
    else if (arg == "--fault") {
      // One --fault may hold a whole array. Rules are appended in command-line order, which is the
      // order in which Match spends them.
      for (auto& rule : collector::ParseFaultRules(nlohmann::json::parse(value))) o.faults.push_back(rule);
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  }
  if (o.public_key_out.empty())
    o.public_key_out = (o.machine_root.empty() ? std::filesystem::current_path() : o.machine_root) /
                       "collector-public.pem";
  // The path is published in deployment.json, and its reader may run in another working directory.
  o.public_key_out = std::filesystem::absolute(o.public_key_out);
  return o;
}

// Written beside the file and renamed over it: a reader sees all of it or none.
void WriteAtomically(const std::filesystem::path& file, const std::string& text) {
  // A bare file name has an empty parent path, for which there is no directory to create.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  if (platform::ReplaceFileContents(file, text) != 0) throw std::runtime_error("cannot write " + file.string());
}

// deployment.json of the machine root, pointing the reporting client here; other keys stay.
void WriteDeployment(const Options& o, int port, const collector::FallbackPair& fallback) {
  const std::filesystem::path file = o.machine_root / "deployment.json";
  nlohmann::json j = nlohmann::json::object();
  if (std::ifstream in(file, std::ios::binary); in) {
    j = nlohmann::json::parse(in, nullptr, false);
    // A file that does not parse, or whose top level is not an object, is started afresh;
    // otherwise only the keys set below change.
    if (!j.is_object()) j = nlohmann::json::object();
  }
  j["report_host"] = "127.0.0.1";
  j["report_port"] = port;
  j["report_public_key"] = o.public_key_out.string();
  j["report_fallback_key"] = fallback.key;
  j["report_fallback_wrapped_key"] = fallback.wrapped;
  WriteAtomically(file, j.dump(2) + "\n");
}

// Returns a descriptor the caller must close, or -1. Port 0 lets the kernel choose, and BoundPort
// then tells which port it was.
int Listen(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  // Lets the port be bound again while earlier connections linger in TIME_WAIT, as happens when a
  // refusal ends and the listener is reopened.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// Waits for the socket to be readable; false at the deadline or when the collector stops.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  while (!g_stopping.load()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Waiting in slices of 50 ms bounds how late a stop is noticed. A hang-up or socket error also
    // makes poll return a positive number; the recv that follows then reports it.
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 50) > 0) return true;
  }
  return false;
}

// The frame: its 2-byte length, then up to that many bytes (or until the client's half-close).
std::string ReadFrame(int fd, size_t limit) {
  std::string frame;
  // One deadline covers the whole frame, so a client sending a byte now and then cannot stretch
  // it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (frame.size() < limit) {
    if (frame.size() >= 2) {
      // The length is big-endian and is compared with the whole frame, its own two bytes included:
      // 0x01 0x2C means 300, and reading stops once 300 bytes are there. An announced 0 or 1 stops
      // it as soon as both length bytes have arrived.
      const size_t announced =
          (static_cast<size_t>(static_cast<unsigned char>(frame[0])) << 8) | static_cast<unsigned char>(frame[1]);
      if (frame.size() >= announced) break;
    }
    if (!WaitReadable(fd, deadline)) break;
    char piece[4096];
    // Never takes more than `limit` in total. The reset fault depends on this: with reset_after 8
    // the ninth byte is left unread in the socket.
    const size_t want = std::min(sizeof piece, limit - frame.size());
    const ssize_t n = ::recv(fd, piece, want, 0);
    // Zero is the client's half-close and a negative value an error; either way the caller gets
    // what has arrived so far.
    if (n <= 0) break;
    frame.append(piece, static_cast<size_t>(n));
  }
  return frame;
}

void SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may accept only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished client
    // into an error return instead of SIGPIPE, and the rest of the reply is then dropped.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Connections being served: counted from their accept until just before their close, so a
// client that has seen one close can never find it still counted.
std::atomic<int> g_open_connections{0};

// Every accepted descriptor must end here exactly once, directly or through Reset, or the count
// drifts.
void Close(int fd) {
  g_open_connections.fetch_sub(1);
  ::close(fd);
}

void Reset(int fd) {
  // Lingering for zero seconds makes close drop unsent data and send a RST instead of the usual
  // orderly FIN.
  const linger abort_close{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
  Close(fd);
}

class EventLog {
 public:
  explicit EventLog(std::filesystem::path file) : file_(std::move(file)) {}
  void Append(const nlohmann::json& line) {
    if (file_.empty()) return;
    // Decoded fields may hold bytes that are not UTF-8, for which dump throws by default.
    // Replacing them keeps the line; an exception leaving a worker thread would end the process.
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // Workers share the log. The lock covers opening, writing and closing, so lines of different
    // connections do not mix.
    std::lock_guard<std::mutex> lock(mutex_);
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    out << text;
  }

 private:
  std::filesystem::path file_;
  std::mutex mutex_;
};

// Runs on a worker thread and owns `fd` until it closes it. The events are logged before any
// answer goes out, so a client that has its reply can already look for its lines in the file.
void Serve(int fd, int remote_port, const collector::FaultRule& rule, const collector::CollectorKeys& keys,
           EventLog& log) {
  // This fault acts before decoding, so the connection leaves no line in the log. A negative
  // reset_after counts as 0 and resets without reading.
  if (rule.fault == collector::Fault::kReset) {
    ReadFrame(fd, static_cast<size_t>(std::max<int64_t>(rule.reset_after, 0)));
    Reset(fd);
    return;
  }
  // 0xFFFF is the most a 2-byte length can announce.
  const std::string frame = ReadFrame(fd, 0xFFFF);
  const collector::DecodedPackage decoded = collector::DecodePackage(frame, keys);
  const int64_t now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  nlohmann::json line = {{"time_ms", now_ms},
                         {"remote_port", remote_port},
                         {"open_connections", g_open_connections.load()},
                         {"fault", rule.name},
                         {"frame", {{"announced", decoded.announced}, {"size", frame.size()},
                                    {"crlf", decoded.ends_in_crlf}}},
                         {"header", decoded.header},
                         {"session_key", decoded.session_key},
                         {"package", decoded.package}};
  if (!decoded.error.empty()) line["error"] = decoded.error;
  // A package without decoded events still leaves one line, with the error if there was one.
  // Otherwise each event gets its own line and the common fields repeat: three events give three
  // lines with the same time_ms.
  if (decoded.events.empty()) log.Append(line);
  for (const nlohmann::json& event : decoded.events) {
    line["event"] = event;
    log.Append(line);
  }
  if (decoded.session_key.empty()) {  // nothing to answer under: the client must try again
    Reset(fd);
    return;
  }
  // A package that unwrapped its key but failed later is answered with -1, whatever result the
  // rule asks for.
  const int32_t result = decoded.error.empty() ? rule.result : -1;
  switch (rule.fault) {
    case collector::Fault::kSilent: {
      // The client's close cannot be told from its half-close here: hold the connection open
      // until the collector stops, at most a minute.
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!g_stopping.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      break;
    }
    case collector::Fault::kClose: break;
    case collector::Fault::kGarbage: SendAll(fd, collector::BuildGarbageFrame()); break;
    case collector::Fault::kSlow:
    case collector::Fault::kWrongLength:
    case collector::Fault::kNone:
    default: {
      // The slow, wrong-length and plain cases share one reply path and differ only in the delay
      // or the skew. The delay is slept in short steps so that a stop cuts it short.
      if (rule.fault == collector::Fault::kSlow) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(rule.delay_ms);
        while (!g_stopping.load() && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const int skew = rule.fault == collector::Fault::kWrongLength ? rule.length_skew : 0;
      // When no reply can be built, the connection is simply closed.
      if (const auto reply = collector::BuildReplyFrame(decoded.session_key, result, skew)) SendAll(fd, *reply);
    }
  }
  Close(fd);
}

// The thread sets `done` as its last act, which tells the loop that a join will not block it. The
// flag is shared because the thread holds its own copy of the pointer.
struct Worker {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

int Run(const Options& o) {
  const collector::CollectorKeys keys = collector::CollectorKeys::LoadOrMake(o.key);
  // Written before deployment.json, so the path published there already leads to a key.
  WriteAtomically(o.public_key_out, keys.public_pem());
  const collector::FallbackPair fallback = collector::MakeFallbackPair(keys);
  collector::FaultSwitches faults(o.faults, o.faults_file);
  EventLog log(o.events);

  // The port is bound even when the first rule refuses connections, because with port 0 its number
  // is known only after binding. The listener is then closed again and the number kept.
  int listener = Listen(o.port);
  if (listener < 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(o.port));
  const int port = BoundPort(listener);
  if (faults.Refusing()) {
    ::close(listener);
    listener = -1;
  }
  faults.WriteApplied();
  // The deployment and port files come after the listener has been put in its starting state, so
  // whoever waits for them can connect at once and meet the rules in force.
  if (!o.machine_root.empty()) WriteDeployment(o, port, fallback);
  if (!o.port_file.empty())
    WriteAtomically(o.port_file, nlohmann::json{{"port", port},
                                                {"pid", ::getpid()},
                                                {"public_key", o.public_key_out.string()},
                                                {"events", o.events.string()}}
                                         .dump() +
                                     "\n");
  std::printf("velmora-collector: 127.0.0.1:%d (public key %s)\n", port, o.public_key_out.c_str());
  std::fflush(stdout);

  std::list<Worker> workers;
  auto last_activity = std::chrono::steady_clock::now();
  // A change of the switches takes effect (the listener closed or opened again for refusals)
  // before it is acknowledged.
  const auto apply_switches = [&] {
    // Without a change nothing is acknowledged again, so the usual pass costs one read of the
    // switch file.
    if (!faults.Reload()) return;
    const bool refusing = faults.Refusing();
    if (refusing && listener >= 0) {
      ::close(listener);
      listener = -1;
    } else if (!refusing && listener < 0) {
      // Uses the port bound at the start, not o.port, which may be 0 and would give clients a
      // different port.
      listener = Listen(port);
      if (listener < 0) throw std::runtime_error("cannot listen again on port " + std::to_string(port));
    }
    faults.WriteApplied();
  };
  while (!g_signalled) {
    apply_switches();
    // Idle time runs from the last accepted connection, or from the start if there was none.
    if (o.idle_timeout_s > 0 &&
        std::chrono::steady_clock::now() - last_activity > std::chrono::seconds(o.idle_timeout_s)) {
      std::fprintf(stderr, "velmora-collector: idle for %d s, exiting\n", o.idle_timeout_s);
      break;
    }
    // Finished threads are joined on each pass, so a long run does not pile them up.
    for (auto it = workers.begin(); it != workers.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
    // With no listener to poll, a short sleep keeps the loop from spinning while it still watches
    // for switches, signals and the idle limit.
    if (listener < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    pollfd entry{listener, POLLIN, 0};
    // The 20 ms limit also sets how soon a changed switch file or a signal is noticed when no one
    // connects.
    if (::poll(&entry, 1, 20) <= 0) continue;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    if (fd < 0) continue;
    last_activity = std::chrono::steady_clock::now();
    apply_switches();  // a switch written just before this connection applies to it
    const collector::FaultRule rule = faults.Match();
    // Counted before the thread starts, so the number a worker logs includes its own connection.
    g_open_connections.fetch_add(1);
    // A refusal may come into force after the kernel has already completed the connection. A reset
    // is then the closest thing to a refusal, and no worker is started.
    if (rule.fault == collector::Fault::kRefuse) {
      Reset(fd);
      continue;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    const int remote_port = ntohs(peer.sin_port);
    // The rule is copied because it ends with this pass. `keys` and `log` are references to locals
    // of Run, which is why the workers are joined before it returns.
    workers.push_back({std::thread([fd, remote_port, rule, &keys, &log, done] {
                         Serve(fd, remote_port, rule, keys, log);
                         done->store(true);
                       }),
                       done});
  }
  // Must come before the joins: a worker holding a silent connection would otherwise keep the exit
  // waiting for up to a minute.
  g_stopping.store(true);
  if (listener >= 0) ::close(listener);
  for (Worker& worker : workers) worker.thread.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Pharil::Logger::SwitchOff();  // the client's own log has no place in the collector
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  platform::IgnoreBrokenPipeSignal();
  try {
    // A signal or the idle limit ends with status 0. Exceptions from option parsing, keys, files
    // or the listener all end below with the usage text and status 2.
    return Run(ParseOptions(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora-collector: %s\n%s", e.what(), kUsage);
    return 2;
  }
}
