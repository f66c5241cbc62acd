// A second (or third) instance of a program with the reporting client, for tests that need more
// than one process or one to kill. Its first argument is a JSON job, done in this order:
//   "open_section": FILE       hold the program's ".ZKGuid" section open from the start, and
//                              say so in FILE
//   "hold_generation": true    take the section's generation lock with the state word at 255
//   "device_id": FILE          write {"id", "generated", "client_id"} of the machine GUID
//   "client": {...}            InitSDK with app_key, db_folder, use_storage, uninit_wait_ms,
//                              debug, clocks running "clock_speed" times faster than the system's
//   "log_ids": {"count": N, "out": FILE}   take N event-counter values and write them with
//                              the platform timestamp and the counter file's path
//   "report": N                report N events "peer_event" with "n" = "<prefix><i>"
//   "drain": true              wait until the event store is empty, then stop the client
//   "ready": FILE              written (empty) once the steps above are done
//   "hold_until": FILE         wait for that file, then end; "hold_forever": wait to be killed
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "foundation/text_convert.h"
#include "platform/named_mutex.h"
#include "platform/shared_image_section.h"
#include "platform/win_path.h"
#include "src/report/event_params.h"
#include "src/report/machine_id/machine_guid.h"
#include "src/report/pharil_client.h"
#include "src/report/request_storage.h"
#include "src/report/transport_mgr.h"

namespace {

void WriteFile(const std::string& file, const std::string& text) {
  const std::string tmp = file + ".tmp";
  std::ofstream(tmp) << text;
  std::filesystem::rename(tmp, file);
}

void WaitForFile(const std::string& file) {
  while (!std::filesystem::exists(file)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class FastClock : public ReportClock {
 public:
  explicit FastClock(int64_t speed) : speed_(speed) {}
  int64_t SteadyNanoseconds() const override { return ReportClock::SteadyNanoseconds() * speed_; }
  uint32_t UnixSeconds() const override { return ReportClock::UnixSeconds(); }

 private:
  int64_t speed_;
};

int64_t StoredEvents(const PharilConfig& config) {
  const std::string path = RequestStorage::GetDbPath(RequestStorage::GetDbFolder(config.db_folder), config);
  SQLite::Database db(platform::ToHostPath(Utf8ToWide(path))->string(), SQLite::OPEN_READONLY, kStoreBusyTimeoutMs);
  return db.execAndGet("SELECT COUNT(*) FROM pharil_events").getInt64();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const nlohmann::json job = nlohmann::json::parse(argv[1]);
  std::unique_ptr<platform::SharedImageSection> section;
  if (job.contains("open_section")) {
    section = platform::SharedImageSection::Open(".ZKGuid", 32);
    WriteFile(job["open_section"], "");
  }
  std::unique_ptr<platform::NamedMutex> generation;
  if (job.value("hold_generation", false)) {
    section = platform::SharedImageSection::Open(".ZKGuid", 32);
    generation = platform::NamedMutex::Create(section->name() + u".lock");
    generation->Wait(platform::kInfinite);
    *static_cast<uint32_t*>(section->data()) = ZKMacID::kGuidGenerating;
  }
  if (job.contains("device_id")) {
    const ZKMacID::MachineGuid guid = ZKMacID::ObtainMachineGuid();
    std::string hex;
    for (uint8_t b : guid.bytes) {
      static const char digits[] = "0123456789abcdef";
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    WriteFile(
        job["device_id"],
        nlohmann::json{{"id", hex}, {"generated", guid.generated_here}, {"client_id", PharilClient::PharilDeviceId()}}
            .dump());
  }
  PharilConfig config;
  if (job.contains("client")) {
    const nlohmann::json& c = job["client"];
    config.app_key = c.value("app_key", "PEERAPPKEY000001");
    config.db_folder = c.value("db_folder", "");
    config.use_storage = c.value("use_storage", 1);
    config.uninit_wait_ms = c.value("uninit_wait_ms", 1000);
    config.debug = c.value("debug", false);
    if (c.contains("clock_speed")) TransportMgr::GetInstance().SetClock(std::make_shared<FastClock>(c["clock_speed"]));
    PharilClient::InitSDK(config);
  }
  if (job.contains("log_ids")) {
    nlohmann::json ids = nlohmann::json::array();
    for (int i = 0; i < job["log_ids"].value("count", 0); ++i) ids.push_back(WideToUtf8(GetNextLogId()));
    WriteFile(
        job["log_ids"]["out"],
        nlohmann::json{{"ids", ids}, {"seq_time", WideToUtf8(GetSeqTime())}, {"ini", WideToUtf8(GetPharilIniPath())}}
            .dump());
  }
  const std::string prefix = job.value("prefix", "");
  for (int i = 0; i < job.value("report", 0); ++i)
    PharilClient::Report("peer_event", {{"n", prefix + std::to_string(i)}});
  if (job.value("drain", false)) {
    while (StoredEvents(config) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PharilClient::UninitSDK();
  }
  if (job.contains("ready")) WriteFile(job["ready"], "");
  if (job.contains("hold_until")) WaitForFile(job["hold_until"]);
  if (job.value("hold_forever", false))
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  return 0;
}
