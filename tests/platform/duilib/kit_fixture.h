// What the UI kit's tests share: a skin zip made in memory from a few files, and a window whose
// layout, class, close veto and message hooks a test sets.
#pragma once

#include <zip.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/duilib/paint_manager.h"
#include "platform/duilib/window_impl_base.h"

namespace kit_testing {

// A zip archive of the files (name -> bytes), made with libzip in memory.
inline std::string MakeZip(const std::map<std::string, std::string>& files) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  zip_source_keep(buffer);
  for (const auto& [name, bytes] : files) {
    zip_source_t* data = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    zip_file_add(archive, name.c_str(), data, ZIP_FL_OVERWRITE);
  }
  zip_close(archive);
  std::string out;
  zip_source_open(buffer);
  char chunk[4096];
  for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

// Makes the zip of these files the kit's skin, held in memory as the program's resource is.
inline void UseSkin(const std::map<std::string, std::string>& files) {
  static std::vector<std::string>* kept = new std::vector<std::string>();
  kept->push_back(MakeZip(files));
  DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_RESOURCETYPE::UILIB_ZIPRESOURCE);
  DuiLib::CPaintManagerUI::SetResourceZip(kept->back().data(), kept->back().size());
}

// A layout of the given size around one control tree.
inline std::string Layout(const std::string& body, const std::string& size = "300,200") {
  return "<Window size=\"" + size + "\" caption=\"0,0,0,30\">" + body + "</Window>";
}

class TestWindow : public DuiLib::WindowImplBase {
 public:
  explicit TestWindow(std::u16string skin_file, std::u16string class_name = u"velmora_test_window")
      : skin_file_(std::move(skin_file)), class_name_(std::move(class_name)) {}

  std::u16string GetWindowClassName() const override { return class_name_; }
  std::u16string GetSkinFile() override { return skin_file_; }
  void InitWindow() override {
    if (on_init) on_init();
  }
  void Notify(DuiLib::TNotifyUI& msg) override {
    if (on_notify) on_notify(msg);
  }
  DuiLib::LRESULT OnClose(DuiLib::UINT, DuiLib::WPARAM wparam, DuiLib::LPARAM, DuiLib::BOOL& bHandled) override {
    close_requests.push_back(static_cast<DuiLib::UINT>(wparam));
    bHandled = veto_close ? TRUE : FALSE;
    return 0;
  }
  DuiLib::LRESULT HandleCustomMessage(DuiLib::UINT message, DuiLib::WPARAM wparam, DuiLib::LPARAM lparam,
                                      DuiLib::BOOL& bHandled) override {
    bHandled = FALSE;
    if (message >= DuiLib::WM_USER && on_custom) {
      on_custom(message, wparam, lparam);
      bHandled = TRUE;
    }
    return 0;
  }
  void OnDiscardedMessage(DuiLib::UINT message, DuiLib::WPARAM wparam, DuiLib::LPARAM) override {
    discarded.emplace_back(message, wparam);
  }

  DuiLib::CPaintManagerUI& pm() { return pm_; }

  std::function<void()> on_init;
  std::function<void(DuiLib::TNotifyUI&)> on_notify;
  std::function<void(DuiLib::UINT, DuiLib::WPARAM, DuiLib::LPARAM)> on_custom;
  bool veto_close = false;
  std::vector<DuiLib::UINT> close_requests;
  std::vector<std::pair<DuiLib::UINT, DuiLib::WPARAM>> discarded;

 private:
  std::u16string skin_file_, class_name_;
};

}  // namespace kit_testing
