// velmora-ipc run as a program beside an IPC manager of this process: it sees the process online,
// its packets reach the handlers, it listens as a type and asks queries.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "foundation/path_manager.h"
#include "ipc/ipc_manager.h"
#include "platform/machine_root.h"
#include "tests/support/test_root.h"

namespace {

using ipc::ClientType;
using nlohmann::json;

// Drives the command-line tool as a child process while this process plays the other end with the
// real IPC manager. Tool runs it to its end and brings back exit code and standard output, which
// the tests compare with the packets and queries their own handlers saw. Handlers are registered
// before Init makes the process visible, so nothing can arrive without one. Where the tool itself
// has to wait for a packet it runs on a second thread, and the test waits for its ready mutex
// before sending.
struct ToolRun {
  int code = -1;
  std::string out;
};

std::string Quoted(const std::string& s) {
  // Inside single quotes the shell takes everything literally except the quote itself, so that one
  // closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. JSON
  // arguments pass through unchanged.
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Blocks until the program exits. The code stays -1 when the pipe won't open or a signal ended the
// program, which keeps both apart from its own exit codes.
ToolRun Tool(const std::vector<std::string>& args) {
  std::string command = Quoted((testing_support::BuildDir() / "bin" / "velmora-ipc").string());
  for (const auto& a : args) command += " " + Quoted(a);
  ToolRun r;
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class VelmoraIpc : public ::testing::Test {
 protected:
  void SetUp() override {
    // The profile is on disk before the path manager and, later, the IPC manager are initialised.
    std::ofstream(platform::MachineRoot() / "machine.json") << R"({"elevated": true})";
    PathManager::Instance().Init(u"Velmora");
  }
};

TEST_F(VelmoraIpc, SeesTheInstallerOnlineAndReachesItsHandler) {
  // Has to come before Init, while this process isn't yet online as the installer.
  EXPECT_EQ(Tool({"online", "Installer"}).out, "Installer offline\n");
  auto& m = ipc::IpcManager::GetInstance();
  // Atomic because the handler may count on another thread while the test polls. Comparing the
  // data inside the handler means a packet with a damaged payload isn't counted.
  std::atomic<int> got{0};
  m.msg_handler.RegisterHandler({50001, [&](std::shared_ptr<ipc::IpcPacket> p) {
                                   if (p->data == json{{"state", "app_installing"}}) ++got;
                                   return true;
                                 }});
  m.Init(ClientType::Installer);
  // The type is given by number here and by name above; both lead to the name "Installer" in the
  // output.
  const ToolRun online = Tool({"online", "10008"});
  EXPECT_EQ(online.code, 0);
  EXPECT_EQ(online.out, "Installer online (Global)\n");
  const ToolRun sent = Tool({"packet", "--to", "Installer", "--msg", "50001", "--data", R"({"state":"app_installing"})"});
  EXPECT_EQ(sent.out, "sent\n");
  // "sent" doesn't prove that the handler has run, so the test polls for up to 10 seconds. The
  // same deadline also bounds the wait for the listener below.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(got, 1);
  EXPECT_EQ(Tool({"packet", "--to", "Nobody", "--msg", "1"}).code, 2);

  // Listening as the SDK client, it prints the state notice the installer sends.
  ToolRun listened;
  // On its own thread, because Tool returns only when the program ends: after one packet, or after
  // its 10000 ms timeout.
  std::thread listener([&] { listened = Tool({"listen", "--as", "VelmoraSdk", "--count", "1", "--timeout", "10000"}); });
  while (!ipc::ReadyMutexExists(ClientType::VelmoraSdk, true) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto notice = std::make_shared<ipc::IpcPacket>(ClientType::Installer, ClientType::VelmoraSdk, 80001,
                                                 json{{"status", 3}}, false);
  EXPECT_TRUE(ipc::SendPacket(notice, true));
  // The thread writes `listened`, so it must have ended before the result is read.
  listener.join();
  EXPECT_EQ(listened.code, 0);
  EXPECT_EQ(json::parse(listened.out)["data"], (json{{"status", 3}})) << listened.out;
}

TEST_F(VelmoraIpc, AsksADownloadOnlyInstallerToStop) {
  auto& m = ipc::IpcManager::GetInstance();
  // A null answer is still an answer: it prints as "status 0: null", while an unanswered query
  // prints a bare status without data.
  m.query_responser.RegisterHandler({50001, [](const json&) { return json(nullptr); }});
  m.Init(ClientType::InstallerDownloader);
  const ToolRun asked = Tool({"query", "--to", "InstallerDownloader", "--id", "50001", "--data", R"({"channel_id":2000})"});
  EXPECT_EQ(asked.code, 0);
  EXPECT_EQ(asked.out, "status 0: null\n");
  const auto t0 = std::chrono::steady_clock::now();
  // No handler is registered for 777. The 3-second limit below covers starting the program as well
  // as the query.
  const ToolRun unanswered = Tool({"query", "--to", "InstallerDownloader", "--id", "777", "--timeout", "0"});
  EXPECT_EQ(unanswered.out, "status 3\n");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(3000));
}

}  // namespace
