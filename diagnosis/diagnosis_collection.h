// The diagnosis package: the diagnosis log, the product's journal entries and copies of the log
// files of the product, its components, its sibling runtimes and this installer, packed into
// one 7z archive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Files of the extra list are taken only below this size.
inline constexpr uint64_t kExtraFileSizeLimit = 52428800;  // 50 MiB
// What one package may copy in all; files that no longer fit are left out.
inline constexpr uint64_t kDiagnosisSizeBudget = 512ull << 20;

// Builds the package at the archive path (a Windows path). The files are gathered in a fresh
// private folder beside the archive, which is removed at the end; only regular files are
// copied, and no symbolic link is followed. True when the archive was written; on false no
// archive is left at the path.
bool CollectDiagnosis(const std::u16string& archive_path, const std::vector<std::u16string>& extra_files,
                      uint64_t size_budget = kDiagnosisSizeBudget);

// The log filter: names ending in ".log" or ".xlog", or beginning with "logcatd", "tombstone"
// or "context_menu", compared byte for byte.
bool IsLogFileName(std::string_view name);

// Four runs of decimal digits joined by dots ("10.0.22621.1").
bool IsVersionName(std::string_view name);
