// The event-log export of this system: entries of the system journal, read with journalctl,
// written as text lines (oldest first, ISO times in UTC) into a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// ERROR_EVT_CHANNEL_NOT_FOUND: the machine keeps no journal.
inline constexpr uint32_t kErrorEvtChannelNotFound = 15007;

struct JournalQuery {
  std::vector<std::string> matches;  // "FIELD=value" terms; an entry matching any of them is taken
  int64_t max_age_ms = 0;            // entries no older than this (0: all)
};

struct JournalExport {
  uint32_t error = 0;  // 0, kErrorEvtChannelNotFound, or the Win32 code of what failed
  std::string reason;  // why nothing (or not everything) was exported
};

// Creates or truncates the file, then fills it with the entries that match. With no journal on
// the machine, or when journalctl cannot be run or fails, the file stays empty (or holds what
// came before the failure) and the answer says why.
JournalExport ExportJournal(const JournalQuery& query, const std::filesystem::path& out_file);

}  // namespace platform
