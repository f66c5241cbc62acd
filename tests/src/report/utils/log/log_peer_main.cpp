// A program for the reporting client's log tests, copied into the sandbox so that its log lands
// beside it. It does the JSON job of its first argument, then ends normally (which writes the
// log's closing line):
//   "off": switch the log off first; "statements": [{level, file, function, line, message}];
//   "filler": that many Info statements of 1000 characters, then (with "after") a wait until the
//   log has moved to its backup and one more statement; "requests": true, a debug-mode
//   client with the HTTP stub, one attempt and one empty answer; "result": a host file where
//   the number of the process's threads is written at the end.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "src/report/pharil_client.h"
#include "src/report/pharil_request.h"
#include "src/report/utils/log/log.h"

namespace {

size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const nlohmann::json job = nlohmann::json::parse(argv[1]);
  if (job.value("off", false)) Pharil::Logger::SwitchOff();
  for (const auto& s : job.value("statements", nlohmann::json::array())) {
    const std::string file = s["file"], function = s["function"], message = s["message"];
    Pharil::LogStatement(s["level"].get<int32_t>(), file.c_str(), function.c_str(), s["line"].get<int32_t>(),
                         platform::CurrentThreadId())
        << message;
  }
  const std::string filler(1000, 'f');
  for (int i = 0; i < job.value("filler", 0); ++i) PHARIL_LOG(Pharil::kLogInfo, "filler") << filler;
  if (job.contains("after")) {
    const auto backup = std::filesystem::canonical("/proc/self/exe").parent_path() / "pharil_report.log.bak";
    std::error_code ec;
    while (std::filesystem::file_size(backup, ec) <= 8u * 1024 * 1024)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    PHARIL_LOG(Pharil::kLogInfo, "after") << job["after"].get<std::string>();
  }
  if (job.value("requests", false)) {
    PharilConfig config;
    config.app_key = "PEERAPPKEY000001";
    config.upload_type = 2;
    config.debug = true;
    PharilClient::InitSDK(config);
    const auto request = MakePharilRequest("probe", {{"log_id", "L1"}, {"event_time", "1714972089010"}});
    request->Attempt();
    request->CheckResponse("");
  }
  if (job.contains("result")) std::ofstream(job["result"].get<std::string>()) << ThreadCount();
  return 0;
}
