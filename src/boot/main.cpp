// Entry point of VelmoraInstaller.exe: the Windows entry WinMain with the program's own module.
#include "platform/resources.h"
#include "src/boot/initialize.h"

int main() { return WinMain(platform::OwnModule()); }
