// The toast kit: two-line desktop notifications under the program's app name, shown through the
// desktop's notification service (libnotify over the session bus). Without a bus or service the
// kit does not initialise and no toast is shown. Tests put a recording back-end in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace WinToastLib {

// What the kit reports about a toast it showed. It owns the handler after the show call.
class IWinToastHandler {
 public:
  enum class DismissalReason { kUserCanceled, kApplicationHidden, kTimedOut };
  virtual ~IWinToastHandler() = default;
  virtual void toastActivated() const = 0;
  virtual void toastActivated(int action_index) const = 0;
  virtual void toastDismissed(DismissalReason reason) const = 0;
  virtual void toastFailed() const = 0;
};

// The system's notification sounds that a toast can play.
enum class AudioSystemFile { kDefaultSound, kIm, kMail, kReminder };

class WinToastTemplate {
 public:
  enum class TextField { kFirstLine = 0, kSecondLine = 1 };
  enum class Duration { kSystem = 0, kShort = 1, kLong = 2 };
  enum class AudioOption { kDefault = 0, kSilent = 1, kLoop = 2 };

  // A template of the given number of text fields and no image.
  explicit WinToastTemplate(int text_fields);
  void setTextField(const std::u16string& text, TextField field);
  void setDuration(Duration duration) { duration_ = duration; }
  void setAudioOption(AudioOption option) { audio_option_ = option; }
  void setAudioPath(AudioSystemFile file);

  const std::vector<std::u16string>& textFields() const { return fields_; }
  Duration duration() const { return duration_; }
  AudioOption audioOption() const { return audio_option_; }
  // The sound's name in the desktop's sound theme.
  const std::string& audioPath() const { return audio_path_; }

 private:
  std::vector<std::u16string> fields_;
  Duration duration_ = Duration::kSystem;
  AudioOption audio_option_ = AudioOption::kDefault;
  std::string audio_path_;
};

// Where toasts go: the desktop's service, or a recorder.
class ToastBackend {
 public:
  virtual ~ToastBackend() = default;
  virtual bool Initialize(const std::u16string& app_name, const std::u16string& app_id) = 0;
  virtual bool Show(const std::u16string& app_name, const WinToastTemplate& toast) = 0;
};

// Keeps what it was asked, answering as told.
class RecordingToastBackend : public ToastBackend {
 public:
  struct Shown {
    std::u16string app_name;
    std::vector<std::u16string> lines;
    WinToastTemplate::Duration duration;
    WinToastTemplate::AudioOption audio_option;
    std::string audio_path;
  };

  RecordingToastBackend(bool initializes, bool shows) : initializes_(initializes), shows_(shows) {}
  bool Initialize(const std::u16string& app_name, const std::u16string& app_id) override;
  bool Show(const std::u16string& app_name, const WinToastTemplate& toast) override;

  int initializations() const;
  std::u16string app_id() const;
  std::vector<Shown> shown() const;

 private:
  const bool initializes_, shows_;
  mutable std::mutex mutex_;
  int initializations_ = 0;
  std::u16string app_id_;
  std::vector<Shown> shown_;
};

// The process's kit.
class WinToast {
 public:
  static WinToast* instance();
  // Replaces the desktop back-end (tests); before the first initialisation.
  static void UseBackend(std::unique_ptr<ToastBackend> backend);

  void setAppName(const std::u16string& name);
  void setAppUserModelId(const std::u16string& id);
  // False when the desktop has no notification service to show toasts with.
  bool initialize();
  // The toast's id, 0 when it was not shown (not initialised, or the service refused it). The
  // kit takes the handler either way.
  int64_t showToast(const WinToastTemplate& toast, IWinToastHandler* handler);

 private:
  WinToast();
  std::mutex mutex_;
  std::unique_ptr<ToastBackend> backend_;
  std::u16string app_name_, app_id_;
  bool initialized_ = false;
  int64_t next_id_ = 1;
};

}  // namespace WinToastLib
