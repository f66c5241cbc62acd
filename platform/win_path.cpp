// Mapping between Windows paths and host paths.
#include "platform/win_path.h"

#include <system_error>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/machine_root.h"
#include "platform/unicode.h"

namespace platform {
namespace {

// Turns Windows paths into host paths and back. The way in first reduces a path to one normal
// form, a drive letter, a root and clean components, and then walks the host folders component by
// component to find the real spelling of the names. The way out looks only at the text of the host
// path to choose a drive. Relative input depends on the process's current directory, which is
// itself mapped to a Windows path first, so the two directions rely on each other.
bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

// Runs of separators count as one and empty components are dropped: "\a//b\" gives "a" and "b".
// The results are views into the argument, whose text must outlive them.
std::vector<std::u16string_view> SplitComponents(std::u16string_view rest) {
  std::vector<std::u16string_view> out;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSep(rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && !IsSep(rest[j])) ++j;
    if (j > i) out.push_back(rest.substr(i, j - i));
    i = j;
  }
  return out;
}

std::u16string_view WithoutLongPathPrefix(std::u16string_view path) {
  if (path.size() >= 4 && path.substr(0, 4) == u"\\\\?\\") path.remove_prefix(4);
  return path;
}

bool StartsWithDrive(std::u16string_view path) {
  return path.size() >= 2 && path[1] == u':' &&
         ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
}

}  // namespace

bool IsDriveAbsolutePath(std::u16string_view path) {
  path = WithoutLongPathPrefix(path);
  return StartsWithDrive(path) && path.size() >= 3 && IsSep(path[2]);
}

std::optional<std::u16string> NormalizeWindowsPath(std::u16string_view path) {
  path = WithoutLongPathPrefix(path);
  std::u16string absolute;
  if (StartsWithDrive(path)) {
    if (path.size() == 2 || !IsSep(path[2])) return std::nullopt;  // drive-relative: not supported
    absolute.assign(path);
  } else if (!path.empty() && IsSep(path[0])) {
    return std::nullopt;  // UNC or root-relative
  } else if (!path.empty()) {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    absolute = JoinWindowsPath(ToWindowsPath(cwd), path);
  } else {
    return std::nullopt;
  }

  std::vector<std::u16string_view> parts;
  // The first two characters, the drive and its colon, are skipped. For "c:/a/../b" the list goes
  // from "a" to empty to "b", and the result is "C:\b".
  for (std::u16string_view c : SplitComponents(std::u16string_view(absolute).substr(2))) {
    if (c == u".") continue;
    if (c == u"..") {
      if (!parts.empty()) parts.pop_back();  // clamped at the drive root
      continue;
    }
    parts.push_back(c);
  }
  std::u16string out;
  out.push_back(AsciiUpper(absolute[0]));
  out += u":\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back(u'\\');
    out.append(parts[i]);
  }
  return out;
}

std::optional<std::filesystem::path> ToHostPath(std::u16string_view path) {
  const std::optional<std::u16string> norm = NormalizeWindowsPath(path);
  if (!norm) return std::nullopt;
  const char16_t drive = (*norm)[0];
  const std::filesystem::path root = drive == u'Z' ? std::filesystem::path() : MachineRoot();
  std::filesystem::path host =
      drive == u'Z' ? std::filesystem::path("/") : root / "drives" / std::string(1, static_cast<char>(drive));
  // Normalisation guarantees at least "X:\", so dropping three characters is valid and leaves
  // nothing for a drive root.
  const std::vector<std::u16string_view> parts = SplitComponents(std::u16string_view(*norm).substr(3));
  bool exists_so_far = true;
  bool through_link = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string name = Utf16ToUtf8(parts[i]);
    std::error_code ec;
    // An exact name wins before the folder is scanned, which matters where the host holds both
    // "Foo" and "foo". This test follows links, so a dangling link fails it but is still found by
    // the scan, under its own name.
    if (exists_so_far && !std::filesystem::exists(host / name, ec)) {
      bool found = false;
      for (const auto& entry : std::filesystem::directory_iterator(host, ec)) {
        const std::string candidate = entry.path().filename().string();
        if (EqualsIgnoringAsciiCase(candidate, name)) {
          host /= candidate;
          found = true;
          break;
        }
      }
      // Below a missing component nothing can exist, so the remaining names are appended without
      // touching the disk. This lets callers build paths for files yet to be created.
      if (!found) {
        exists_so_far = false;
        host /= name;
      }
    } else {
      host /= name;
    }
    // The last part may itself be a link: callers that open it refuse links, and those that
    // remove one must reach the link, not its target.
    if (exists_so_far && i + 1 < parts.size() && drive != u'Z')
      through_link = through_link || std::filesystem::is_symlink(std::filesystem::symlink_status(host, ec));
  }
  // The machine's own drives never lead out of the machine root: a folder on the way that is a
  // link to elsewhere makes the path unusable. Z: is the host's own file system, links included.
  if (through_link) {
    // Both sides are resolved before they are compared, since the root may itself lie behind a
    // link. A link that stays inside the root passes; one whose relative path begins with ".."
    // does not.
    std::error_code ec;
    const std::filesystem::path real_root = std::filesystem::weakly_canonical(root, ec);
    if (ec) return std::nullopt;
    const std::filesystem::path parent = std::filesystem::weakly_canonical(host.parent_path(), ec);
    if (ec) return std::nullopt;
    const std::filesystem::path rel = parent.lexically_relative(real_root);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  }
  return host;
}

std::u16string ToWindowsPath(const std::filesystem::path& host_in) {
  const std::filesystem::path host = std::filesystem::absolute(host_in).lexically_normal();
  const std::filesystem::path drives = MachineRoot() / "drives";
  const std::filesystem::path rel = host.lexically_relative(drives);
  std::u16string out;
  std::filesystem::path rest;
  // Only a single capital from A to Y counts as a drive folder, because Z stands for the whole
  // host. "drives/C/a" becomes "C:\a", while "drives/c/a" is reached through Z:.
  if (!rel.empty() && *rel.begin() != ".." && *rel.begin() != "." && rel.begin()->string().size() == 1 &&
      rel.begin()->string()[0] >= 'A' && rel.begin()->string()[0] <= 'Y') {
    out = Utf8ToUtf16(rel.begin()->string()) + u":\\";
    for (auto it = std::next(rel.begin()); it != rel.end(); ++it) rest /= *it;
  } else {
    out = u"Z:\\";
    rest = host.relative_path();
  }
  bool first = true;
  for (const auto& part : rest) {
    // A trailing slash on the host path yields an empty last part, which would otherwise add a
    // stray backslash.
    if (part.empty()) continue;
    if (!first) out.push_back(u'\\');
    out += Utf8ToUtf16(part.string());
    first = false;
  }
  return out;
}

// Leading separators of the part are dropped, so it cannot restart at the root: "C:\a" and "\b"
// give "C:\a\b". An empty part adds no backslash.
std::u16string JoinWindowsPath(std::u16string_view base, std::u16string_view part) {
  std::u16string out(base);
  while (!part.empty() && IsSep(part.front())) part.remove_prefix(1);
  if (!out.empty() && !IsSep(out.back()) && !part.empty()) out.push_back(u'\\');
  out.append(part);
  return out;
}

// A path that cannot be normalised equals nothing, not even itself.
bool SameWindowsPath(std::u16string_view a, std::u16string_view b) {
  const auto na = NormalizeWindowsPath(a), nb = NormalizeWindowsPath(b);
  return na && nb && EqualsIgnoringAsciiCase(*na, *nb);
}

}  // namespace platform
