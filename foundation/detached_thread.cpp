// Detached threads whose start failure is a result, not an exception.
#include "foundation/detached_thread.h"

#include <system_error>
#include <thread>

#include "foundation/logger.h"

bool StartDetachedThread(std::string_view what, std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error& e) {
    VLOG("cannot start the thread for {}: {}", what, e.what());
    return false;
  }
}

void StartDetachedThreadOnce(std::once_flag& flag, std::string_view what, std::function<void()> body) {
  struct NotStarted {};
  try {
    std::call_once(flag, [&] {
      if (!StartDetachedThread(what, std::move(body))) throw NotStarted{};  // the flag stays untaken
    });
  } catch (const NotStarted&) {
  }
}
