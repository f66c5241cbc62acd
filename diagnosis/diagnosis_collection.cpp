// Gathering the package's files by the fixed rules of each log group, then packing the work
// folder's files with the archive kit.
#include "diagnosis/diagnosis_collection.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <system_error>

#include <fmt/format.h>

#include "diagnosis/diagnosis_log.h"
#include "foundation/logger.h"
#include "foundation/path_manager.h"
#include "foundation/resource_file.h"
#include "foundation/text_convert.h"
#include "platform/bit7z/bit_compressor.h"
#include "platform/bit7z/bit_exception.h"
#include "platform/host_file.h"
#include "platform/journal_export.h"
#include "platform/known_folders.h"
#include "platform/never_destroyed.h"
#include "platform/resources.h"
#include "platform/win_path.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kSevenZipResourceId = 103;
constexpr int64_t kEventLogAgeMs = 259200000;  // 72 hours

// The product's own programs, whose journal entries stand for its event logs.
constexpr const char* kProductPrograms[] = {"VelmoraInstaller.exe", "VelmoraStore.exe", "Velmora.exe",
                                            "QLoxHeadless.exe"};

std::optional<fs::path> Host(const std::u16string& windows_path) { return platform::ToHostPath(windows_path); }

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The copies of one run: a private work folder and what is left of the size budget.
class Collection {
 public:
  Collection(fs::path folder, uint64_t budget) : folder_(std::move(folder)), left_(budget) {}
  const fs::path& folder() const { return folder_; }

  // Copies a regular file (never through a link) into the work folder under `name`, unless a
  // file of that name is there already or the budget cannot hold it.
  void CopyFile(const fs::path& source, const std::string& name) {
    const fs::path target = folder_ / name;
    if (name.empty() || name.find('/') != std::string::npos || Exists(target)) return;
    platform::HostFile in = platform::HostFile::OpenRead(source);
    if (!in.valid()) return;
    const int64_t size = in.Length();
    if (size < 0) return;
    if (static_cast<uint64_t>(size) > left_) {
      VLOG("diagnosis size budget spent, {} ({} bytes) left out", name, size);
      return;
    }
    platform::HostFile out = platform::HostFile::OpenReadWrite(target, true);
    if (!out.valid()) return;
    std::string buffer(1 << 20, '\0');
    int64_t done = 0;
    while (done < size) {
      const int64_t n = in.ReadAt(done, buffer.data(), static_cast<size_t>(std::min<int64_t>(size - done, buffer.size())));
      if (n <= 0 || out.WriteAt(done, buffer.data(), static_cast<size_t>(n)) != n) break;
      done += n;
    }
    out.SetLength(done);
    left_ -= static_cast<uint64_t>(done);
  }

 private:
  fs::path folder_;
  uint64_t left_;
};

std::string NarrowName(const fs::path& p) { return p.filename().string(); }

void CollectLogFile(Collection& c, const std::string& tag, const fs::directory_entry& entry) {
  const std::string name = NarrowName(entry.path());
  std::error_code ec;
  if (!IsLogFileName(name) || !entry.is_regular_file(ec) || entry.is_symlink(ec)) return;
  c.CopyFile(entry.path(), tag + name);
}

void CollectLogFolder(Collection& c, const std::string& tag, const std::optional<fs::path>& source) {
  if (!source) return;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(*source, ec);
  if (ec || !fs::exists(status) || fs::is_symlink(status)) return;
  if (fs::is_regular_file(status)) {
    CollectLogFile(c, tag, fs::directory_entry(*source, ec));
    return;
  }
  if (!fs::is_directory(status)) return;
  // Links to folders are not followed; an error ends the group's walk.
  for (fs::recursive_directory_iterator it(*source, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec))
    CollectLogFile(c, tag, *it);
}

void CollectSetupLogs(Collection& c) {
  const auto root = Host(platform::JoinWindowsPath(PathManager::Instance().GetDataPath(), u"Component"));
  if (!root) return;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(*root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_symlink(type_ec) || !it->is_directory(type_ec)) continue;
    CollectLogFolder(c, fmt::format("[setup-{}]", NarrowName(it->path())), it->path() / "logs");
  }
}

void CollectProductLogs(Collection& c, const std::u16string& root) {
  const auto host = Host(root);
  if (!host) return;
  std::error_code ec;
  for (fs::directory_iterator it(*host, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = NarrowName(it->path());
    std::error_code type_ec;
    if (it->is_symlink(type_ec) || !it->is_directory(type_ec) || !IsVersionName(name)) continue;
    if (Exists(it->path() / "logs")) CollectLogFolder(c, fmt::format("[velmora-{}]", name), it->path() / "logs");
  }
}

void CollectTempLogs(Collection& c) {
  static constexpr std::pair<const char16_t*, const char*> kFiles[] = {
      {u"uninstall.log", "[temp-uninstall]"},
      {u"launcher.log", "[temp-launcher]"},
      {u"velmora_install.log", "[temp-install]"},
      {u"VelmoraStore_dxdiag.log", "[temp-dxdiag]"},
      {u"VELMORA_SDK.log", "[temp-VELMORA_SDK]"},
      {u"VelmoraVfs.exe.log", "[temp-vfs]"},
      {u"context_menu_ext.dll.log", "[temp-win10menu]"},
      {u"VelmoraContextMenu.dll.log", "[temp-win11menu]"},
      {u"silent_process.log", "[temp-silent_process]"},
  };
  const std::u16string temp = PathManager::Instance().GetProductTempDir(TempDir::kRoot);
  for (const auto& [file, tag] : kFiles) CollectLogFolder(c, tag, Host(platform::JoinWindowsPath(temp, file)));
}

// The product's journal entries stand for the Windows event logs: "Application" holds what its
// programs logged, "System" what the system recorded of their crashes.
void ExportEventLogs(const fs::path& folder) {
  platform::JournalQuery application{{}, kEventLogAgeMs};
  platform::JournalQuery system{{}, kEventLogAgeMs};
  for (const std::string name : kProductPrograms) {
    const std::string comm = name.substr(0, 15);  // the kernel keeps 15 bytes of a process name
    application.matches.push_back("SYSLOG_IDENTIFIER=" + name);
    application.matches.push_back("_COMM=" + comm);
    system.matches.push_back("COREDUMP_COMM=" + comm);
  }
  for (const auto& [file, query] : {std::pair{"Application.evtx", application}, std::pair{"System.evtx", system}}) {
    const platform::JournalExport result = platform::ExportJournal(query, folder / file);
    if (result.error == 0) continue;
    std::printf("EvtExportLog failed for initial export with %lu.\n", static_cast<unsigned long>(result.error));
    VLOG("{} of the journal: {}", file, result.reason);
  }
}

std::u16string SevenZipLibraryPath() {
  const std::u16string beside_product =
      platform::JoinWindowsPath(PathManager::Instance().GetKindAppFolder(ProductKind::Velmora), u"7za.dll");
  if (const auto host = Host(beside_product); host && Exists(*host)) return beside_product;
  return platform::JoinWindowsPath(PathManager::Instance().GetProductTempDir(TempDir::kInstallResources), u"7za.dll");
}

bool Pack(const fs::path& folder, const std::u16string& archive_path) {
  std::vector<std::u16string> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_regular_file(type_ec) && !it->is_symlink(type_ec)) files.push_back(platform::ToWindowsPath(it->path()));
  }
  try {
    // The library is loaded into this elevated process: only the very one this program carries.
    bit7z::Bit7zLibrary library(SevenZipLibraryPath(),
                                ResourceSha256(platform::OwnModule(), u"CUSTOM", kSevenZipResourceId));
    bit7z::BitCompressor compressor(library, bit7z::BitFormat::SevenZip);
    compressor.compress(files, archive_path);
    return true;
  } catch (const bit7z::BitException& e) {
    VLOG("diagnosis packing failed: {}", e.what());
    return false;
  }
}

}  // namespace

bool IsLogFileName(std::string_view name) {
  return (name.size() > 3 && name.ends_with(".log")) || (name.size() > 4 && name.ends_with(".xlog")) ||
         name.starts_with("logcatd") || name.starts_with("tombstone") || name.starts_with("context_menu");
}

bool IsVersionName(std::string_view name) {
  static const platform::NeverDestroyed<std::regex> version(R"(\d+(\.\d+){3})", std::regex::ECMAScript);
  try {
    return std::regex_match(name.begin(), name.end(), *version);
  } catch (const std::regex_error&) {
    return false;
  }
}

bool CollectDiagnosis(const std::u16string& archive_path, const std::vector<std::u16string>& extra_files,
                      uint64_t size_budget) {
  const auto archive = Host(archive_path);
  if (!archive) return false;
  std::error_code ec;
  if (Exists(*archive)) fs::remove_all(*archive, ec);
  fs::create_directories(archive->parent_path(), ec);
  std::string pattern = (archive->parent_path() / "VelmoraDiagnosis-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return false;  // made with mode 0700, for this run alone
  Collection c(pattern, size_budget);

  WriteDiagnosisLog(platform::ToWindowsPath(c.folder()));
  ExportEventLogs(c.folder());
  CollectSetupLogs(c);
  PathManager& paths = PathManager::Instance();
  CollectProductLogs(c, paths.GetKindFolder(ProductKind::Velmora));
  CollectLogFolder(c, "[qlox]", Host(platform::JoinWindowsPath(paths.GetKindAppFolder(ProductKind::VelmoraBox), u"logs")));
  CollectLogFolder(c, "[image]", Host(platform::JoinWindowsPath(paths.GetKindAppFolder(ProductKind::Image), u"logs")));
  CollectLogFolder(c, "[zel]", Host(platform::JoinWindowsPath(paths.GetDataAppPath(), u"logs")));
  CollectTempLogs(c);
  const std::u16string temp = platform::TempPath();
  CollectLogFolder(c, "[render]", Host(platform::JoinWindowsPath(temp, u"AndroidEmulator")));
  CollectLogFolder(c, "[qorn]", Host(platform::JoinWindowsPath(paths.GetDataPath(), u"qorn_data\\log")));
  CollectLogFolder(c, "[cloud_sdk]", Host(platform::JoinWindowsPath(temp, u"trel_cgsdk")));
  CollectLogFolder(c, "[context_menu]", Host(paths.GetAppDataFolder(AppDataDir::kContextMenu)));

  for (const std::u16string& extra : extra_files) {
    const auto host = Host(extra);
    if (!host) continue;
    std::error_code size_ec;
    const fs::file_status status = fs::symlink_status(*host, size_ec);
    if (size_ec || !fs::is_regular_file(status)) continue;
    const uintmax_t size = fs::file_size(*host, size_ec);
    if (size_ec || size >= kExtraFileSizeLimit) continue;
    c.CopyFile(*host, NarrowName(*host));
  }

  const bool packed = Pack(c.folder(), archive_path);
  fs::remove_all(c.folder(), ec);
  return packed;
}
