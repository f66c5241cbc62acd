// The toast kit and its recorder.
#include "platform/wintoast/toast_kit.h"

#include <algorithm>

#include "platform/wintoast/notify_backend.h"

namespace WinToastLib {
namespace {

// Gives the process one toast kit that passes its names and toasts to the back-end it took when it
// was built. UseBackend parks a back-end in a pending slot, and the first instance() call moves it
// out or falls back to the desktop one, so a replacement has to be parked before that call. After
// that, initialize must succeed before showToast reaches the back-end. One mutex guards the slot,
// another the kit's own state.
std::mutex g_backend_mutex;
// Callers hold g_backend_mutex. The slot is never destroyed, so it stays usable while other
// statics are torn down at exit.
std::unique_ptr<ToastBackend>& PendingBackend() {
  static auto* backend = new std::unique_ptr<ToastBackend>();
  return *backend;
}

}  // namespace

WinToastTemplate::WinToastTemplate(int text_fields) : fields_(static_cast<size_t>(std::max(0, text_fields))) {}

void WinToastTemplate::setTextField(const std::u16string& text, TextField field) {
  // A field beyond the template's count is dropped: with one field, kSecondLine has index 1 and
  // nothing is stored.
  const auto index = static_cast<size_t>(field);
  if (index < fields_.size()) fields_[index] = text;
}

void WinToastTemplate::setAudioPath(AudioSystemFile file) {
  switch (file) {
    case AudioSystemFile::kDefaultSound:
      audio_path_ = "message-new-instant";
      break;
    case AudioSystemFile::kIm:
      audio_path_ = "message-new-instant";
      break;
    case AudioSystemFile::kMail:
      audio_path_ = "message-new-email";
      break;
    case AudioSystemFile::kReminder:
      audio_path_ = "alarm-clock-elapsed";
      break;
  }
}

bool RecordingToastBackend::Initialize(const std::u16string&, const std::u16string& app_id) {
  std::lock_guard lock(mutex_);
  ++initializations_;
  app_id_ = app_id;
  return initializes_;
}

bool RecordingToastBackend::Show(const std::u16string& app_name, const WinToastTemplate& toast) {
  std::lock_guard lock(mutex_);
  if (!shows_) return false;
  shown_.push_back({app_name, toast.textFields(), toast.duration(), toast.audioOption(), toast.audioPath()});
  return true;
}

int RecordingToastBackend::initializations() const {
  std::lock_guard lock(mutex_);
  return initializations_;
}

std::u16string RecordingToastBackend::app_id() const {
  std::lock_guard lock(mutex_);
  return app_id_;
}

std::vector<RecordingToastBackend::Shown> RecordingToastBackend::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

WinToast::WinToast() {
  std::lock_guard lock(g_backend_mutex);
  backend_ = PendingBackend() ? std::move(PendingBackend()) : std::make_unique<NotifyBackend>();
}

WinToast* WinToast::instance() {
  static WinToast* kit = new WinToast();
  return kit;
}

void WinToast::UseBackend(std::unique_ptr<ToastBackend> backend) {
  std::lock_guard lock(g_backend_mutex);
  PendingBackend() = std::move(backend);
}

void WinToast::setAppName(const std::u16string& name) {
  std::lock_guard lock(mutex_);
  app_name_ = name;
}

void WinToast::setAppUserModelId(const std::u16string& id) {
  std::lock_guard lock(mutex_);
  app_id_ = id;
}

bool WinToast::initialize() {
  std::lock_guard lock(mutex_);
  initialized_ = backend_->Initialize(app_name_, app_id_);
  return initialized_;
}

int64_t WinToast::showToast(const WinToastTemplate& toast, IWinToastHandler* handler) {
  // Declared before the lock, so on return the mutex is released first and the handler's
  // destructor runs outside it.
  const std::unique_ptr<IWinToastHandler> owned(handler);
  std::lock_guard lock(mutex_);
  // Ids start at 1 and only a shown toast uses one up, which keeps 0 free to mean failure.
  if (!initialized_ || !backend_->Show(app_name_, toast)) return 0;
  return next_id_++;
}

}  // namespace WinToastLib
