// Starting and stopping velmora-devserver from tests.
#include "tests/support/devserver.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/machine_root.h"
#include "tests/support/test_root.h"

// Runs velmora-devserver as a child process and deals with it through files in a temporary folder.
// Construction writes the fault rules, starts the server and waits for its port file, whose ports
// then go into the URLs. Later fault rules replace the first file, and request queries reread the
// server's log from the start each time.
extern char** environ;

namespace testing_support {
namespace {

std::vector<nlohmann::json> ReadLines(const std::filesystem::path& file) {
  std::vector<nlohmann::json> out;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Parsing without exceptions lets a line that is not yet complete be passed over; a later
    // reading of the log picks it up once it is whole.
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded()) out.push_back(std::move(j));
  }
  return out;
}

void WriteAtomically(const std::filesystem::path& file, const std::string& text) {
  const std::filesystem::path tmp = file.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // The inner block has closed the stream by now, so the text is written out before the rename.
  // Source and target share a folder, and the rename swaps them in one step: a reader finds the
  // old rules or the new ones, not half of either.
  std::filesystem::rename(tmp, file);
}

}  // namespace

DevServer::DevServer(DevServerOptions options) {
  dir_ = MakeTempDir("devserver");
  const std::filesystem::path root =
      options.machine_root.empty() ? platform::MachineRoot() : options.machine_root;
  ca_file_ = dir_ / "ca.pem";
  WriteAtomically(dir_ / "faults.json", options.faults.dump());
  std::vector<std::string> args = {(BuildDir() / "bin" / "velmora-devserver").string(),
                                   "--machine-root", root.string(),
                                   "--ca-out", ca_file_.string(),
                                   "--port-file", (dir_ / "ports.json").string(),
                                   "--log", (dir_ / "requests.jsonl").string(),
                                   "--uploads", (dir_ / "uploads").string(),
                                   "--faults-file", (dir_ / "faults.json").string(),
                                   "--idle-timeout", std::to_string(options.idle_timeout_s)};
  if (options.http) args.insert(args.end(), {"--http-port", "0"});
  if (!options.replies.empty()) args.insert(args.end(), {"--replies", options.replies.string()});
  if (!options.files.empty()) args.insert(args.end(), {"--files", options.files.string()});
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + args[0]);
  pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(dir_ / "ports.json")) {
    int status = 0;
    // A server that dies early ends the wait at once instead of using up the 20 seconds. This call
    // has already reaped it, so pid_ goes back to -1.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("velmora-devserver ended at start");
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("velmora-devserver did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(dir_ / "ports.json");
  const nlohmann::json ports = nlohmann::json::parse(in);
  https_port_ = ports.at("https_port").get<int>();
  // Stays -1 when the port file names no HTTP port.
  http_port_ = ports.value("http_port", -1);
}

DevServer::~DevServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

std::string DevServer::HttpsUrl(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(https_port_) + std::string(path);
}

std::string DevServer::HttpUrl(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(http_port_) + std::string(path);
}

void DevServer::SetFaults(const nlohmann::json& rules) {
  // The generation makes the same rules written again a change (their counts start afresh).
  WriteAtomically(dir_ / "faults.json", nlohmann::json{{"generation", ++generation_}, {"rules", rules}}.dump());
}

std::vector<nlohmann::json> DevServer::Requests() const {
  std::vector<nlohmann::json> all = ReadLines(dir_ / "requests.jsonl");
  // skipped_ counts parsed records, not bytes: with 5 in the log and 3 skipped, the last 2 are
  // returned.
  if (skipped_ >= all.size()) return {};
  return std::vector<nlohmann::json>(all.begin() + static_cast<std::ptrdiff_t>(skipped_), all.end());
}

// Running out of time is no error: the result may then hold fewer than count records, and it can
// also hold more, so callers check its size.
std::vector<nlohmann::json> DevServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<nlohmann::json> got = Requests();
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    got = Requests();
  }
  return got;
}

// The log file itself stays untouched; only the starting point of later queries moves.
void DevServer::ClearRequests() { skipped_ = ReadLines(dir_ / "requests.jsonl").size(); }

}  // namespace testing_support
