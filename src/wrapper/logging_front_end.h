// What the front ends not yet built share: a front end that notes its run and every notice in
// the log and has nothing of its own to show.
#pragma once

#include "src/wrapper/install_wrapper.h"

class LoggingFrontEnd : public InstallWrapper {
 public:
  explicit LoggingFrontEnd(const char* name) : name_(name) {}
  void Exec() override;
  void OnInstallNotify(const InstallNotifyInfo& info) override;
  void OnAppNotify(const InstallerAppInstallState& state) override;
  void HandleInstallNotify(const InstallNotifyInfo& info) override;
  void HandleAppNotify(const InstallerAppInstallState& state) override;

 private:
  const char* name_;
};
