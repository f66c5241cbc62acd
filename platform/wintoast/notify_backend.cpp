// libnotify.
#include "platform/wintoast/notify_backend.h"

#include <libnotify/notify.h>

#include <cstdlib>

#include "platform/unicode.h"

namespace WinToastLib {
namespace {

// A long toast stays as long as a long one does on the desktop the installer was made for.
constexpr int kLongTimeoutMs = 25000;

}  // namespace

NotifyBackend::~NotifyBackend() {
  if (initialized_) notify_uninit();
}

bool NotifyBackend::Initialize(const std::u16string& app_name, const std::u16string&) {
  // Without a session bus GLib would try to start one; there is no desktop to show toasts on.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return false;
  if (!notify_init(platform::Utf16ToUtf8(app_name).c_str())) return false;
  char *name = nullptr, *vendor = nullptr, *version = nullptr, *protocol_version = nullptr;
  const bool service = notify_get_server_info(&name, &vendor, &version, &protocol_version);
  g_free(name);
  g_free(vendor);
  g_free(version);
  g_free(protocol_version);
  if (!service) {
    notify_uninit();
    return false;
  }
  initialized_ = true;
  return true;
}

bool NotifyBackend::Show(const std::u16string&, const WinToastTemplate& toast) {
  if (!initialized_) return false;
  const auto& fields = toast.textFields();
  const std::string summary = fields.empty() ? std::string() : platform::Utf16ToUtf8(fields[0]);
  const std::string body = fields.size() < 2 ? std::string() : platform::Utf16ToUtf8(fields[1]);
  NotifyNotification* n = notify_notification_new(summary.c_str(), body.c_str(), nullptr);
  if (toast.duration() == WinToastTemplate::Duration::kLong) notify_notification_set_timeout(n, kLongTimeoutMs);
  if (toast.audioOption() == WinToastTemplate::AudioOption::kSilent)
    notify_notification_set_hint(n, "suppress-sound", g_variant_new_boolean(TRUE));
  else if (!toast.audioPath().empty())
    notify_notification_set_hint_string(n, "sound-name", toast.audioPath().c_str());
  GError* error = nullptr;
  const bool shown = notify_notification_show(n, &error);
  if (error) g_error_free(error);
  g_object_unref(n);
  return shown;
}

}  // namespace WinToastLib
