// Starting and stopping velmora-collector from tests.
#include "tests/src/report/support/collector.h"

#include <fstream>
#include <stdexcept>

#include "platform/machine_root.h"
#include "tests/support/test_root.h"
#include "tests/support/wait_until.h"

namespace testing_support {
namespace {

// Replaces the file in one step: the text goes to a sibling ".tmp" file, which is then renamed
// over the target. A process that polls the target finds the old text or the whole new text, not a
// part of it.
void WriteAtomically(const std::filesystem::path& file, const std::string& text) {
  const std::filesystem::path tmp = file.string() + ".tmp";
  {
    // The stream has a block of its own so that its destructor flushes and closes the file before
    // the rename; otherwise the target could appear with text still in the buffer.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::filesystem::rename(tmp, file);
}

// A file that cannot be opened reads as an empty string, which SetFaults relies on while the
// collector has not yet answered.
std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

std::filesystem::path Collector::PrivateKeyFile() {
  static const std::filesystem::path file = MakeTempDir("collector-key") / "private.pem";
  return file;
}

Collector::Collector(CollectorOptions options) {
  dir_ = MakeTempDir("collector");
  public_key_ = dir_ / "public.pem";
  const std::filesystem::path root =
      options.machine_root.empty() ? platform::MachineRoot() : options.machine_root;
  // Written before the process starts, so the first rules are there when it looks for them.
  // Generation 0 matches the initial generation_, and the first SetFaults writes 1.
  WriteAtomically(dir_ / "faults.json", nlohmann::json{{"generation", 0}, {"rules", options.faults}}.dump());
  platform::SpawnRequest request;
  request.program = BuildDir() / "bin" / "velmora-collector";
  request.arguments = {"--machine-root", root.string(),
                       "--key", PrivateKeyFile().string(),
                       "--public-key-out", public_key_.string(),
                       "--events", (dir_ / "events.jsonl").string(),
                       "--port-file", (dir_ / "port.json").string(),
                       "--faults-file", (dir_ / "faults.json").string(),
                       "--idle-timeout", std::to_string(options.idle_timeout_s)};
  process_ = platform::SpawnProcess(request).process;
  if (!process_) throw std::runtime_error("cannot start " + request.program.string());
  bool ended = false;
  const bool listening = WaitUntil(
      [&] {
        // A zero wait only asks whether the process has ended, so a collector that fails early
        // stops the polling at once instead of using up the 20 seconds.
        ended = process_->Wait(std::chrono::milliseconds(0));
        return ended || std::filesystem::exists(dir_ / "port.json");
      },
      std::chrono::seconds(20));
  // Must be tested as well as the wait's result, because the wait also succeeds when the process
  // has ended.
  if (ended) throw std::runtime_error("velmora-collector ended at start");
  if (!listening) throw std::runtime_error("velmora-collector did not start");
  port_ = nlohmann::json::parse(ReadText(dir_ / "port.json")).at("port").get<int>();
}

Collector::~Collector() {
  if (!process_) return;
  process_->Terminate();
  process_->Wait();
}

void Collector::SetFaults(const nlohmann::json& rules) {
  const int generation = ++generation_;
  WriteAtomically(dir_ / "faults.json", nlohmann::json{{"generation", generation}, {"rules", rules}}.dump());
  const bool applied = WaitUntil(
      [&] {
        const std::string text = ReadText(dir_ / "faults.json.applied");
        // The collector answers with the generation it has applied. After the first call writes 1,
        // an empty file or a leftover 0 keeps the wait going, and 1 or more ends it.
        return !text.empty() && std::stoi(text) >= generation;
      },
      std::chrono::seconds(20));
  if (!applied) throw std::runtime_error("velmora-collector did not take the fault rules");
}

std::vector<nlohmann::json> Collector::Lines() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_ / "events.jsonl", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Parsing without exceptions lets a half-written last line be skipped. Each call reads from
    // the start of the file, so a later call picks that line up once it is complete.
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded()) out.push_back(std::move(j));
  }
  return out;
}

std::vector<nlohmann::json> Collector::WaitForLines(size_t count, std::chrono::milliseconds timeout) const {
  std::vector<nlohmann::json> lines;
  WaitUntil(
      [&] {
        lines = Lines();
        return lines.size() >= count;
      },
      timeout);
  // On a timeout this is whatever the last poll read, so callers check the size themselves; there
  // may also be more lines than asked for.
  return lines;
}

}  // namespace testing_support
