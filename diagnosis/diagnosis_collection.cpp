// Gathering the package's files by the fixed rules of each log group, then packing the work
// folder's files with the archive kit.
#include "diagnosis/diagnosis_collection.h"

#include <algorithm>
#include <cstdio>
#include <regex>

#include <fmt/format.h>

#include "diagnosis/diagnosis_log.h"
#include "foundation/logger.h"
#include "foundation/path_manager.h"
#include "foundation/resource_file.h"
#include "foundation/text_convert.h"
#include "platform/bit7z/bit_compressor.h"
#include "platform/bit7z/bit_exception.h"
#include "platform/file_system.h"
#include "platform/journal_export.h"
#include "platform/known_folders.h"
#include "platform/never_destroyed.h"
#include "platform/resources.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"

namespace {

// Fills a work folder beside the target archive, packs the files in it and deletes it again, with
// CollectDiagnosis fixing the order. The group collectors differ in where they look and which tag
// they use, and they meet in CollectLogFile, which filters by name and passes the file to
// Collection::CopyFile. The copies lie flat in one folder, so the bracketed tag tells the groups
// apart. They share one size budget, so a group collected earlier can leave less for a later one.
// The diagnosis log and the journal exports are written straight into the folder and are not
// charged to it.
constexpr uint16_t kSevenZipResourceId = 103;
constexpr int64_t kEventLogAgeMs = 259200000;  // 72 hours

// The product's own programs, whose journal entries stand for its event logs.
constexpr const char* kProductPrograms[] = {"VelmoraInstaller.exe", "VelmoraStore.exe", "Velmora.exe",
                                            "QLoxHeadless.exe"};

using platform::EntryKind;
using platform::JoinWindowsPath;

// The last part of a Windows path, in UTF-8.
std::string NameOf(std::u16string_view path) {
  // Both kinds of slash count as separators, and a path without one is returned whole. A path that
  // ends in a separator gives an empty name, which CopyFile refuses.
  const size_t cut = path.find_last_of(u"\\/");
  return WideToUtf8(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

// The copies of one run: a private work folder and what is left of the size budget.
class Collection {
 public:
  Collection(std::u16string folder, uint64_t budget) : folder_(std::move(folder)), left_(budget) {}
  const std::u16string& folder() const { return folder_; }

  // Copies a regular file (never through a link) into the work folder under `name`, unless a
  // file of that name is there already or the budget cannot hold it.
  void CopyFile(const std::u16string& source, const std::string& name) {
    // A separator in the name could place the copy outside the work folder, so such names are
    // refused, as is an empty one.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos) return;
    uint64_t bytes = 0;
    // The remaining budget is passed as the size limit of this copy. Only the too-large error is
    // logged; bytes starts at 0, so a copy that fails without reporting a size costs nothing.
    const uint32_t error = platform::CopyFileWithin(source, JoinWindowsPath(folder_, Utf8ToWide(name)), left_, &bytes);
    if (error == platform::kErrorFileTooLarge) {
      VLOG("diagnosis size budget spent, {} ({} bytes) left out", name, bytes);
      return;
    }
    // Taking the smaller value keeps the unsigned budget from wrapping: with 100 bytes left and
    // 120 reported it drops to 0, not to a huge number.
    left_ -= std::min(bytes, left_);
  }

 private:
  std::u16string folder_;
  // A file that does not fit leaves this unchanged, so a smaller one can still be taken later:
  // with 10 MiB left, a 30 MiB file is skipped and a following 4 MiB file is copied.
  uint64_t left_;
};

// Calls visit for every entry below the folder, each before what is inside it; links to folders
// are not entered, and a folder that cannot be read is passed over.
template <typename Visit>
void WalkFolder(const std::u16string& folder, const Visit& visit) {
  const auto entries = platform::ListFolder(folder);
  if (!entries) return;
  for (const platform::FolderEntry& entry : *entries) {
    const std::u16string path = JoinWindowsPath(folder, entry.name);
    visit(path, entry.kind);
    if (entry.kind == EntryKind::kFolder) WalkFolder(path, visit);
  }
}

void CollectLogFile(Collection& c, const std::string& tag, const std::u16string& file, EntryKind kind) {
  const std::string name = NameOf(file);
  if (!IsLogFileName(name) || kind != EntryKind::kFile) return;
  // The subfolder is not part of the new name. When two subfolders of one group hold a file of the
  // same name, the first one visited is kept and the second is not copied.
  c.CopyFile(file, tag + name);
}

// Takes a single file or a whole folder tree, which lets CollectTempLogs pass file paths through
// the same filter. A source that is neither, such as a missing one, adds nothing.
void CollectLogFolder(Collection& c, const std::string& tag, const std::u16string& source) {
  const EntryKind kind = platform::GetEntryKind(source);
  if (kind == EntryKind::kFile) {
    CollectLogFile(c, tag, source, kind);
  } else if (kind == EntryKind::kFolder) {
    WalkFolder(source, [&](const std::u16string& path, EntryKind entry) { CollectLogFile(c, tag, path, entry); });
  }
}

void CollectSetupLogs(Collection& c) {
  // The walk reaches folders at every depth, and each one is asked for its own "logs" folder.
  // Component\foo\logs\a.log becomes "[setup-foo]a.log"; the tag carries only the folder's last
  // name, not its place in the tree.
  WalkFolder(JoinWindowsPath(PathManager::Instance().GetDataPath(), u"Component"),
             [&](const std::u16string& path, EntryKind kind) {
               if (kind == EntryKind::kFolder)
                 CollectLogFolder(c, fmt::format("[setup-{}]", NameOf(path)), JoinWindowsPath(path, u"logs"));
             });
}

void CollectProductLogs(Collection& c, const std::u16string& root) {
  const auto entries = platform::ListFolder(root);
  if (!entries) return;
  for (const platform::FolderEntry& entry : *entries) {
    const std::string name = WideToUtf8(entry.name);
    if (entry.kind != EntryKind::kFolder || !IsVersionName(name)) continue;
    const std::u16string logs = JoinWindowsPath(JoinWindowsPath(root, entry.name), u"logs");
    if (platform::EntryExists(logs)) CollectLogFolder(c, fmt::format("[velmora-{}]", name), logs);
  }
}

void CollectTempLogs(Collection& c) {
  // Each file is looked up directly under the product's temp root. The names still pass through
  // IsLogFileName, so an entry added here that the filter does not accept would be dropped without
  // a message.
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
  for (const auto& [file, tag] : kFiles) CollectLogFolder(c, tag, JoinWindowsPath(temp, file));
}

// The product's journal entries stand for the Windows event logs: "Application" holds what its
// programs logged, "System" what the system recorded of their crashes.
void ExportEventLogs(const std::u16string& folder) {
  platform::JournalQuery application{{}, kEventLogAgeMs};
  platform::JournalQuery system{{}, kEventLogAgeMs};
  for (const std::string name : kProductPrograms) {
    // "VelmoraInstaller.exe" is cut to "VelmoraInstalle", while "Velmora.exe" stays whole. A match
    // on the full long name would find nothing in the fields that carry the kernel's name.
    const std::string comm = name.substr(0, 15);  // the kernel keeps 15 bytes of a process name
    application.matches.push_back("SYSLOG_IDENTIFIER=" + name);
    application.matches.push_back("_COMM=" + comm);
    system.matches.push_back("COREDUMP_COMM=" + comm);
  }
  for (const auto& [file, query] : {std::pair{u"Application.evtx", application}, std::pair{u"System.evtx", system}}) {
    const auto out = platform::ToHostPath(JoinWindowsPath(folder, file));
    if (!out) continue;
    const platform::JournalExport result = platform::ExportJournal(query, *out);
    // A failed export is reported and the loop goes on, so one journal file can be present without
    // the other.
    if (result.error == 0) continue;
    std::printf("EvtExportLog failed for initial export with %lu.\n", static_cast<unsigned long>(result.error));
    VLOG("{} of the journal: {}", NameOf(file), result.reason);
  }
}

std::u16string SevenZipLibraryPath() {
  const std::u16string beside_product =
      platform::JoinWindowsPath(PathManager::Instance().GetKindAppFolder(ProductKind::Velmora), u"7za.dll");
  // The copy in the product's folder is preferred. The fallback path is returned without a check
  // that the file exists; Pack deals with a library that cannot be used.
  if (platform::EntryExists(beside_product)) return beside_product;
  return platform::JoinWindowsPath(PathManager::Instance().GetProductTempDir(TempDir::kInstallResources), u"7za.dll");
}

bool Pack(const std::u16string& folder, const std::u16string& archive_path) {
  std::vector<std::u16string> files;
  // A folder that cannot be listed counts as empty. Only the top level is read, which is enough
  // because CopyFile puts everything there.
  for (const platform::FolderEntry& entry : platform::ListFolder(folder).value_or(std::vector<platform::FolderEntry>{}))
    if (entry.kind == EntryKind::kFile) files.push_back(JoinWindowsPath(folder, entry.name));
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

// The case matters and the ending must be last: "a.log" passes, "a.LOG" and "a.log.1" do not. The
// three beginnings accept any ending, so "context_menu.txt" passes.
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
  const auto archive = platform::ToHostPath(archive_path);
  if (!archive) return false;
  // An older archive goes first, so a run that fails later cannot leave it to be mistaken for the
  // new one. The path conversion above comes earlier still: a path it refuses deletes nothing.
  if (platform::EntryExists(archive_path)) platform::DeleteTree(archive_path);
  const std::u16string parent = platform::ToWindowsPath(archive->parent_path());
  platform::EnsureFolder(parent);
  const auto work_folder = platform::CreateUniqueFolder(parent, u"VelmoraDiagnosis-");  // for this run alone
  if (!work_folder) return false;
  Collection c(*work_folder, size_budget);

  // These two run first and take their file names in the folder. An extra file called
  // "diagnosis.log" would therefore not replace the one written here.
  WriteDiagnosisLog(c.folder());
  ExportEventLogs(c.folder());
  CollectSetupLogs(c);
  PathManager& paths = PathManager::Instance();
  CollectProductLogs(c, paths.GetKindFolder(ProductKind::Velmora));
  CollectLogFolder(c, "[qlox]", JoinWindowsPath(paths.GetKindAppFolder(ProductKind::VelmoraBox), u"logs"));
  CollectLogFolder(c, "[image]", JoinWindowsPath(paths.GetKindAppFolder(ProductKind::Image), u"logs"));
  CollectLogFolder(c, "[zel]", JoinWindowsPath(paths.GetDataAppPath(), u"logs"));
  CollectTempLogs(c);
  const std::u16string temp = platform::TempPath();
  CollectLogFolder(c, "[render]", JoinWindowsPath(temp, u"AndroidEmulator"));
  CollectLogFolder(c, "[qorn]", JoinWindowsPath(paths.GetDataPath(), u"qorn_data\\log"));
  CollectLogFolder(c, "[cloud_sdk]", JoinWindowsPath(temp, u"trel_cgsdk"));
  CollectLogFolder(c, "[context_menu]", paths.GetAppDataFolder(AppDataDir::kContextMenu));

  // Extra files come last and get what the budget has left. They carry no tag and skip the log
  // name filter, but must be regular files; one of exactly 52428800 bytes is already too large.
  for (const std::u16string& extra : extra_files) {
    if (platform::GetEntryKind(extra) != EntryKind::kFile) continue;
    const auto size = platform::GetFileSize(extra);
    if (!size || *size >= kExtraFileSizeLimit) continue;
    c.CopyFile(extra, NameOf(extra));
  }

  const bool packed = Pack(c.folder(), archive_path);
  // The folder is removed whether packing succeeded or not, and only now because the compressor
  // reads its files from there.
  platform::DeleteTree(c.folder());
  return packed;
}
