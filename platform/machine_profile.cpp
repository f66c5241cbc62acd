// Reading machine.json, with the host as fallback for the user and elevation.
#include "platform/machine_profile.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "platform/machine_root.h"
#include "platform/never_destroyed.h"

namespace platform {

// Parses the machine profile and serves copies of it from one process-wide cache. The accessors
// below each look up one key in such a copy and fall back to the host or a constant when the key
// is absent or has the wrong type. A file that is missing, malformed or not an object counts as an
// empty profile, so the fallbacks apply.
nlohmann::json ReadMachineProfile(const std::filesystem::path& root) {
  std::ifstream in(root / "machine.json", std::ios::binary);
  if (!in) return nlohmann::json::object();
  nlohmann::json j = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return nlohmann::json::object();
  return j;
}

nlohmann::json MachineProfile() {
  // Never destroyed: detached threads may still ask while the process exits.
  struct Cache {
    std::mutex mutex;
    std::filesystem::path root;
    struct timespec mtime {};
    off_t size = -1;
    nlohmann::json profile = nlohmann::json::object();
  };
  static NeverDestroyed<Cache> cache;
  std::mutex& mutex = cache->mutex;
  std::filesystem::path& cached_root = cache->root;
  struct timespec& cached_mtime = cache->mtime;
  off_t& cached_size = cache->size;
  nlohmann::json& cached = cache->profile;

  // Asked before this function's own lock is taken, so the root's mutex and this one are not held
  // together.
  const std::filesystem::path root = MachineRoot();
  struct stat st {};
  const bool present = ::stat((root / "machine.json").c_str(), &st) == 0;
  std::lock_guard lock(mutex);
  // An absent file counts as size -1, so creating or deleting it shows as a change, even for an
  // empty file.
  const off_t size = present ? st.st_size : -1;
  if (root != cached_root || size != cached_size || st.st_mtim.tv_sec != cached_mtime.tv_sec ||
      st.st_mtim.tv_nsec != cached_mtime.tv_nsec) {
    cached = ReadMachineProfile(root);
    cached_root = root;
    cached_size = size;
    // The time was taken before the file was read, so a write in between leaves an older stamp
    // here and the next call reads again.
    cached_mtime = present ? st.st_mtim : timespec{};
  }
  return cached;
}

bool IsElevatedProcess() {
  const nlohmann::json profile = MachineProfile();
  if (auto it = profile.find("elevated"); it != profile.end() && it->is_boolean()) return it->get<bool>();
  return ::geteuid() == 0;
}

uint32_t SessionId() {
  const nlohmann::json profile = MachineProfile();
  // A negative number, a fraction or text is not an unsigned number and gives the default.
  if (auto it = profile.find("session_id"); it != profile.end() && it->is_number_unsigned())
    return it->get<uint32_t>();
  return 1;
}

std::string UserName(const nlohmann::json& profile) {
  if (auto it = profile.find("user"); it != profile.end() && it->is_string() && !it->get<std::string>().empty())
    return it->get<std::string>();
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
  return "user";
}

std::string UserName() { return UserName(MachineProfile()); }

}  // namespace platform
