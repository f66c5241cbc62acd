// velmora-devserver: HTTPS (and on request plain HTTP) on 127.0.0.1 standing in for the maker's
// services in tests and demos; see docs/devserver.md for the options and the fault switches.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/file_replace.h"
#include "platform/host_file.h"
#include "tools/velmora-devserver/cert_authority.h"
#include "tools/velmora-devserver/fault_rules.h"
#include "tools/velmora-devserver/request_log.h"
#include "tools/velmora-devserver/server_state.h"
#include "tools/velmora-devserver/service.h"

namespace {

// Runs the local server from option parsing to shutdown. The options yield certificates, fault
// rules and one service installed on an HTTPS server and, if asked for, an HTTP one; each listens
// on its own thread while the main thread polls for a signal, a stop request or idleness. Ports
// are bound before they are announced, so the files written carry real numbers even when port 0
// was given. At the end the shared state is told to stop first, then the servers, and then the
// threads are joined.
volatile sig_atomic_t g_signalled = 0;
// Only sets a flag, as little else is allowed in a signal handler; the polling loop in Run sees it
// within about 100 ms.
void OnSignal(int) { g_signalled = 1; }

constexpr const char* kUsage =
    "usage: velmora-devserver [options]\n"
    "  --https-port N        HTTPS port (0, the default: any free port)\n"
    "  --http-port N         also serve plain HTTP (0: any free port)\n"
    "  --machine-root DIR    write DIR/deployment.json pointing at this server\n"
    "  --ca-out FILE         where to write the CA certificate (PEM)\n"
    "  --port-file FILE      write the ports as JSON once listening\n"
    "  --replies DIR         API replies: /a/b answered from DIR/a/b or DIR/a/b.json\n"
    "  --files DIR           static files under /files/\n"
    "  --uploads DIR         keep log uploads as DIR/<remote_path> (default: uploads beside the CA file)\n"
    "  --log FILE            JSON-lines request log\n"
    "  --fault JSON          a fault rule (repeatable)\n"
    "  --faults-file FILE    fault rules (a JSON array), re-read whenever the file changes\n"
    "  --idle-timeout SEC    exit after SEC seconds without requests (default 300; 0: never)\n";

// An http_port of -1 means no plain HTTP, which keeps 0 free to mean any free port.
struct Options {
  int https_port = 0;
  int http_port = -1;
  std::filesystem::path machine_root, ca_out, port_file, replies, files, uploads, log, faults_file;
  std::vector<devserver::FaultRule> faults;
  int idle_timeout_s = 300;
};

// Every option except help takes the next argument as its value. A bad number, bad JSON or unknown
// option throws, and main turns that into the message, the usage text and exit code 2.
Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    if (i + 1 >= argc) throw std::invalid_argument("option " + arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--https-port") o.https_port = std::stoi(value);
    else if (arg == "--http-port") o.http_port = std::stoi(value);
    else if (arg == "--machine-root") o.machine_root = value;
    else if (arg == "--ca-out") o.ca_out = value;
    else if (arg == "--port-file") o.port_file = value;
    else if (arg == "--replies") o.replies = value;
    else if (arg == "--files") o.files = value;
    else if (arg == "--uploads") o.uploads = value;
    else if (arg == "--log") o.log = value;
    else if (arg == "--faults-file") o.faults_file = value;
    else if (arg == "--idle-timeout") o.idle_timeout_s = std::stoi(value);
    else if (arg == "--fault") o.faults.push_back(devserver::ParseFaultRule(nlohmann::json::parse(value)));
    else throw std::invalid_argument("unknown option " + arg);
  }
  // With a machine root of /tmp/m and nothing else given, the certificate becomes
  // /tmp/m/devserver-ca.pem and the uploads go to /tmp/m/devserver-uploads.
  if (o.ca_out.empty())
    o.ca_out = o.machine_root.empty() ? std::filesystem::current_path() / "devserver-ca.pem"
                                      : o.machine_root / "devserver-ca.pem";
  // The path is handed to other processes through deployment.json and the port file, and they may
  // run in another working directory. It also has to be final before the uploads default is taken
  // from its parent.
  o.ca_out = std::filesystem::absolute(o.ca_out);
  if (o.uploads.empty()) o.uploads = o.ca_out.parent_path() / "devserver-uploads";
  return o;
}

void WriteJsonAtomically(const std::filesystem::path& file, const nlohmann::json& j) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  if (platform::ReplaceFileContents(file, j.dump(2) + "\n") != 0)
    throw std::runtime_error("cannot write " + file.string());
}

// deployment.json of the machine root, pointing at this server; other keys stay as they were.
void WriteDeployment(const Options& o, int https_port) {
  const std::filesystem::path file = o.machine_root / "deployment.json";
  nlohmann::json j = nlohmann::json::object();
  if (std::ifstream in(file, std::ios::binary); in) {
    // Parsing without exceptions turns a damaged file into a discarded value, which is not an
    // object, so the next line starts afresh.
    j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) j = nlohmann::json::object();
  }
  // The two entries use different host names for the same port; the server certificate lists both,
  // so either one verifies.
  j["api_host"] = "127.0.0.1:" + std::to_string(https_port);
  j["test_api_host"] = "localhost:" + std::to_string(https_port);
  j["ca_file"] = o.ca_out.string();
  WriteJsonAtomically(file, j);
}

// Gives the port really bound, or a value of 0 or less on failure. The fixed-port call only
// reports success, so the number is put back in here.
int Bind(httplib::Server& server, int port) {
  if (port == 0) return server.bind_to_any_port("127.0.0.1");
  return server.bind_to_port("127.0.0.1", port) ? port : -1;
}

int Run(const Options& o) {
  devserver::CertAuthority ca = devserver::MakeCertAuthority();
  // Written before any port is announced, so a client that learns the port finds the matching
  // certificate on disk.
  devserver::WriteCaPem(ca, o.ca_out);
  devserver::ServerState state;
  devserver::RequestLog log(o.log);
  devserver::FaultSwitches faults(o.faults, o.faults_file);
  // Both servers share this one service, so fault counts, the log and the idle time span HTTPS and
  // HTTP together.
  devserver::Service service({o.replies, o.files, o.uploads}, faults, log, state);

  httplib::SSLServer https(ca.server_cert.get(), ca.server_key.get());
  if (!https.is_valid()) throw std::runtime_error("the TLS server could not be set up");
  service.Install(https, "https");
  const int https_port = Bind(https, o.https_port);
  if (https_port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(o.https_port));

  std::unique_ptr<httplib::Server> http;
  int http_port = -1;
  // With no HTTP port asked for, http stays null, and the later steps test it before use.
  if (o.http_port >= 0) {
    http = std::make_unique<httplib::Server>();
    service.Install(*http, "http");
    http_port = Bind(*http, o.http_port);
    if (http_port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(o.http_port));
  }

  std::thread https_thread([&] { https.listen_after_bind(); });
  // Started even without an HTTP server, in which case it ends at once; the join below then needs
  // no condition.
  std::thread http_thread([&] {
    if (http) http->listen_after_bind();
  });

  if (!o.machine_root.empty()) WriteDeployment(o, https_port);
  nlohmann::json ports = {{"https_port", https_port}, {"ca_file", o.ca_out.string()}, {"pid", ::getpid()}};
  if (http) ports["http_port"] = http_port;
  // The last of the files to be written, so a script waiting for it can count on the certificate
  // and deployment.json being in place.
  if (!o.port_file.empty()) WriteJsonAtomically(o.port_file, ports);
  std::printf("velmora-devserver: https://127.0.0.1:%d", https_port);
  if (http) std::printf(" http://127.0.0.1:%d", http_port);
  std::printf(" (CA %s)\n", o.ca_out.c_str());
  // Output to a pipe is held back in a buffer, and a parent waiting for this line would otherwise
  // not see it.
  std::fflush(stdout);

  while (!g_signalled && !state.stopping()) {
    // The default of 300 s allows 300000 ms without requests; the product is taken in 64 bits so
    // that a large setting cannot overflow. Zero or less turns the check off.
    if (o.idle_timeout_s > 0 && state.IdleMs() > int64_t{o.idle_timeout_s} * 1000) {
      std::fprintf(stderr, "velmora-devserver: idle for %d s, exiting\n", o.idle_timeout_s);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Comes before the joins because hang and stall rules hold answers open until the server stops,
  // and a join waits for the listening threads to finish.
  state.RequestStop();
  https.stop();
  if (http) http->stop();
  https_thread.join();
  http_thread.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction sa {};
  // The empty braces zero the mask and flags. The handlers are set before Run, so a signal during
  // start-up is remembered and ends the loop on its first test.
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  platform::IgnoreBrokenPipeSignal();
  try {
    return Run(ParseOptions(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora-devserver: %s\n%s", e.what(), kUsage);
    return 2;
  }
}
