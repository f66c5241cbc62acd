// Locating and laying out the machine root.
#include "platform/machine_root.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/known_folders.h"
#include "platform/never_destroyed.h"

namespace platform {
namespace {

// Chooses the root through a lookup function, so one rule serves both this process's environment
// and another's given as a map. The result is made absolute and normalised; MachineRoot then also
// lays the folder out, while MachineRootForEnvironment creates nothing. A variable that is set but
// empty counts as unset.
template <typename Lookup>
std::filesystem::path ConfiguredRoot(Lookup lookup) {
  if (const char* env = lookup("VELMORA_MACHINE_ROOT"); env && *env) return env;
  if (const char* xdg = lookup("XDG_STATE_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "velmora" / "machine";
  std::string home;
  if (const char* h = lookup("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    home = "/tmp";
  }
  return std::filesystem::path(home) / ".local" / "state" / "velmora" / "machine";
}

// Runs with MachineRoot's mutex held, so nothing called from here may ask for MachineRoot; the
// path is passed on instead.
void LayOut(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  ::chmod(root.c_str(), 0700);
  std::filesystem::create_directories(root / "drives" / "C", ec);
  std::filesystem::create_directories(root / "kobj" / "global", ec);
  CreateKnownFolders(root);
}

std::filesystem::path Normalized(const std::filesystem::path& configured) {
  std::filesystem::path root = std::filesystem::absolute(configured).lexically_normal();
  // A trailing slash leaves an empty last part: /srv/m/ becomes /srv/m, so both spellings compare
  // equal as the same root.
  if (root.filename().empty()) root = root.parent_path();
  return root;
}

}  // namespace

std::filesystem::path MachineRootForEnvironment(const std::map<std::string, std::string>& environment) {
  return Normalized(ConfiguredRoot([&](const char* name) -> const char* {
    const auto it = environment.find(name);
    return it == environment.end() ? nullptr : it->second.c_str();
  }));
}

std::filesystem::path MachineRoot() {
  // Never destroyed: detached threads may still ask while the process exits.
  static NeverDestroyed<std::mutex> mutex_object;
  static NeverDestroyed<std::filesystem::path> laid_out_path;
  std::mutex& mutex = *mutex_object;
  std::filesystem::path& laid_out = *laid_out_path;

  const std::filesystem::path root = Normalized(ConfiguredRoot([](const char* name) { return std::getenv(name); }));
  std::lock_guard lock(mutex);
  // Only the latest root is remembered, so going back to an earlier one lays it out again, which
  // keeps its existing folders. Holding the lock makes other threads wait until the layout has
  // run.
  if (root != laid_out) {
    LayOut(root);
    laid_out = root;
  }
  return root;
}

std::filesystem::path MachineFile(const std::filesystem::path& name) { return MachineRoot() / name; }

}  // namespace platform
