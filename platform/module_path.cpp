// Module file names from /proc/self/exe and the dynamic loader.
#include "platform/module_path.h"

#include <dlfcn.h>
#include <link.h>

#include <system_error>

namespace platform {

std::optional<std::filesystem::path> OwnExecutablePath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::optional<std::filesystem::path> ModulePathOf(const void* code_address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (::dladdr1(code_address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return std::nullopt;
  // The loader names the main program by an empty text (or argv[0]); its real file is /proc/self/exe.
  if (!info.dli_fname || !*info.dli_fname || (map && map->l_prev == nullptr) || info.dli_fname[0] != '/')
    return OwnExecutablePath();
  return std::filesystem::path(info.dli_fname);
}

}  // namespace platform
