// Entry point of VelmoraInstaller.exe: the Windows entry WinMain with the program's own module.
#include <cstdio>
#include <cstdlib>

#include "platform/resources.h"
#include "src/boot/initialize.h"

int main() {
  const int code = WinMain(platform::OwnModule());
  // The process ends as a Windows process does: the threads still at work (detached fetches and
  // downloads of the windows, report threads) end with it before any library tears its state
  // down under them. WinMain has stopped the log and everything else that keeps data.
  std::fflush(nullptr);
  std::_Exit(code);
}
