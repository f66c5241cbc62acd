// The program's entry and exit: WinMain, the start-up sequence Initialize, the shut-down
// sequence Uninitialize, and the small start-up routines beside them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/resources.h"
#include "platform/window.h"

// The three self-update steps start-up runs; tests hand in their own.
struct SelfUpdateSteps {
  bool (*is_needed)();
  bool (*update)();
  bool (*start_updated)();
};
SelfUpdateSteps DefaultSelfUpdateSteps();

// The process exit code: 0 when start-up ends the process early, else GlobalConfig's exit_code.
int WinMain(platform::ModuleHandle instance);

// False when the process is to end at once: a newer installer took over, or another runs.
bool Initialize(platform::ModuleHandle instance, const SelfUpdateSteps& self_update = DefaultSelfUpdateSteps());

// Stops what Initialize started; harmless for the steps it never reached.
void Uninitialize();

// The installer mutex's name for a channel and install action.
std::string InstallerMutexName(uint64_t channel_id, int32_t install_action);
// True when another installer of the same kind holds the installer mutex; otherwise this
// process holds it from now until it ends.
bool IsInstallerRunning(uint64_t channel_id, int32_t install_action, bool elevated);

// Deletes "install-resources" of the product's temporary folder with everything in it.
void RemoveInstallResources();

// Sends "env_status" with the machine's virtualisation facts.
void ReportEnvStatus(const std::string& source);
void EnvStatusThread();

// Shows the window and makes it the foreground window.
int BringWindowToFront(platform::WindowHandle window);
