// Choosing the process's back-end.
#include "platform/duilib/backend.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/duilib/headless_backend.h"
#include "platform/duilib/ui_clock.h"
#include "platform/duilib/x11_backend.h"

namespace DuiLib::detail {
namespace {

std::mutex g_mutex;
bool g_chosen = false;
Backend* g_backend = nullptr;

Backend* Choose() {
  const char* env = std::getenv("VELMORA_UI_BACKEND");
  const std::string_view choice = env ? env : "";
  // A whole program run headless keeps the real clock: nobody is there to move it.
  if (choice == "headless") return new HeadlessBackend();
  if (choice == "none") return nullptr;
  return X11Backend::Open().release();
}

}  // namespace

Backend* TheBackend() {
  std::lock_guard lock(g_mutex);
  if (!g_chosen) {
    g_backend = Choose();
    g_chosen = true;
  }
  return g_backend;
}

void UseHeadlessBackend() {
  std::lock_guard lock(g_mutex);
  if (g_chosen) return;
  UseManualClock();
  g_backend = new HeadlessBackend();
  g_chosen = true;
}

}  // namespace DuiLib::detail
