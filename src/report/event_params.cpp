// The event parameter map of PharilClient::PrepareParams and the counters behind it.
#include "src/report/event_params.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <limits>

#include "platform/guid.h"
#include "src/report/pharil_client.h"
#include "src/report/utils/ini_cache.h"
#include "src/report/utils/log/log.h"
#include "src/report/utils/pharilutils.h"

namespace {

// Builds the parameter map of one report event. PrepareParams layers its sources in a fixed order:
// the event's own parameters, the common ones, the fixed keys, then the results of the registered
// getters. Two counters feed it: a sequence number held in memory, which starts at 0 in each
// process, and a per-program number kept in an ini file through IniCache. The ini paths are worked
// out at first use, so the app key has to be configured before the first event is prepared.
constexpr char kLogVersion[] = "1.1.2.3";

std::atomic<int64_t> g_sequence{0};

std::u16string MakeIniPath(const char16_t* sub_folder) {
  // The app key is tested before anything else, so without one no folder is made and the empty
  // path tells callers there is no file.
  const std::u16string key = utils::Utf8ToWide(PharilClient::config().app_key);
  if (key.empty()) return {};
  std::u16string folder = utils::GetAppDataFolder();
  if (!folder.empty() && folder.back() != u'\\') folder.push_back(u'\\');
  folder += sub_folder;
  const std::u16string path = folder + key + u".ini";
  utils::CreateParentFolders(path);
  return path;
}

// _wtoi64: leading blanks, a sign, then digits; anything else counts as 0.
int64_t ParseCounter(const std::u16string& text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) negative = text[at++] == u'-';
  int64_t value = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    const int digit = text[at] - u'0';
    // Saturates before the multiplication can overflow: value * 10 + digit fits only while value
    // <= (max - digit) / 10. For 9223372036854775808 the last digit is 8 and the bound
    // 922337203685477579; value is 922337203685477580 by then, so the largest int64 is returned.
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::numeric_limits<int64_t>::max();
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

}  // namespace

std::u16string MakePharilConfigIniPath() { return MakeIniPath(u"Halvorn\\PharilConfig\\"); }
std::u16string MakeRkConfigIniPath() { return MakeIniPath(u"Halvorn\\RkConfig\\"); }

std::u16string GetPharilIniPath() {
  // The static is initialised once even when several threads arrive together. A path that came out
  // empty here stays empty for the whole process, whatever the app key becomes later.
  static const std::u16string path = MakePharilConfigIniPath();
  return path;
}

std::u16string GetRkIniPath() {
  static const std::u16string path = MakeRkConfigIniPath();
  return path;
}

std::u16string GetNextLogId() {
  utils::IniCache& cache = utils::IniCache::GetInstance();
  const std::u16string value =
      cache.Update(GetPharilIniPath(), utils::GetExeFileName(), u"logid", u"", [](const std::u16string& current) {
        // An int64 takes at most 20 characters with its sign, so the text and its NUL fit.
        char text[32];
        const int64_t current_value = ParseCounter(current);
        // Counting on from the largest value wraps round, as the 64-bit sum does.
        const int64_t next = static_cast<int64_t>(static_cast<uint64_t>(current_value) + 1u);
        std::snprintf(text, sizeof text, "%" PRId64, next);
        return Ascii(text);
      });
  cache.Flush();
  return value;
}

std::u16string GetSeqTime() {
  return utils::IniCache::GetInstance().Get(GetRkIniPath(), u"seq_time", u"timestamp", u"");
}

std::string NewLogId() {
  const auto guid = platform::CreateGuid();
  if (!guid) return {};
  char text[40];
  // The last two groups both come from data4: its first two bytes form the fourth group, the other
  // six the fifth.
  std::snprintf(text, sizeof text, "%08" PRIX32 "-%04" PRIX16 "-%04" PRIX16 "-%02X%02X-%02X%02X%02X%02X%02X%02X",
                guid->data1, guid->data2, guid->data3, guid->data4[0], guid->data4[1], guid->data4[2], guid->data4[3],
                guid->data4[4], guid->data4[5], guid->data4[6], guid->data4[7]);
  return text;
}

std::map<std::string, std::string> PharilClient::PrepareParams(const std::string& event_code,
                                                               const std::map<std::string, std::string>& params,
                                                               int64_t time_ms) {
  std::map<std::string, std::string> out;
  utils::MergeParams(out, params, true);
  utils::MergeParams(out, common_params(), false);
  const std::string time = std::to_string(time_ms);
  const std::string& device_id = PharilDeviceId();
  // Plain assignment after both merges, so these fixed keys replace parameters of the same name
  // from the event or the common set.
  out["event_time"] = time;
  out["event_code"] = event_code;
  // fetch_add returns the value before the addition: the first event of a process carries 0, and
  // concurrent calls get different numbers.
  out["seq"] = std::to_string(g_sequence.fetch_add(1));
  out["log_version"] = kLogVersion;
  out["log_id"] = NewLogId();
  out["report_count"] = "0";
  out["platform"] = "win";
  out["A3"] = device_id;
  out["A34"] = time;
  out["A99"] = "Y";
  out["A100"] = utils::WideToUtf8(GetNextLogId());
  out["A50"] = device_id;
  out["A67"] = utils::WideToUtf8(utils::GetExeFileName());
  out["A88"] = utils::WideToUtf8(GetSeqTime());
  for (const auto& [key, getter] : common_param_getters()) {
    // A getter that fails costs its own parameter, never the event or the process.
    try {
      // The getters run last, so they can replace even a fixed key. The right-hand side is
      // evaluated first, so a getter that throws leaves out[key] neither added nor changed.
      out[key] = utils::ToUtf8(getter());
    } catch (const std::exception& e) {
      PHARIL_LOG(Pharil::kLogError, "PharilClient::PrepareParams")
          << "common param getter failed, key: " << key << ", " << e.what();
    } catch (...) {
      PHARIL_LOG(Pharil::kLogError, "PharilClient::PrepareParams") << "common param getter failed, key: " << key;
    }
  }
  return out;
}
