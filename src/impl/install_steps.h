// The steps of the install stage: the registry values around the components, the 7-Zip library,
// each component's check, extraction and Setup.exe, and the wait for files a step has produced.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "src/common/data/client_update_info.h"

// "InstallPath" and "VelmoraData" into the product key; exit code 4 when a write fails.
bool SetPreRegistry();

// The 7-Zip library out of the program's resources to the path (a Windows path); exit code 8 or 9.
bool ReleaseUnzipTool(const std::u16string& unzip_tool_path);

// Each component in list order: its archive checked, extracted with the library at the path, its
// launcher files waited for and its Setup.exe run. `on_begin` hears of each component as it begins.
bool InstallComps(const std::vector<data::Component>& components, const std::u16string& unzip_tool_path,
                  const std::function<void(size_t index, data::ComponentType type)>& on_begin);

// Up to three extractions of the component's archive into the folder; exit code 5.
bool UnzipComponent(const std::u16string& unzip_tool_path, const data::Component& component,
                    const std::u16string& folder);

// Client type (from the list when the configuration leaves it open), experiment id and version
// into the product key; exit code 4.
bool SetPostRegistry(const std::vector<data::Component>& components);

// Gives the files about five seconds to appear (any kind of entry counts); exit code 9 with the
// first missing file's name when one does not. An empty list is true at once.
bool WaitForFileLanded(const std::vector<std::u16string>& files);

// The store component's launcher files must be there after its extraction.
bool WaitForLauncherFiles(const data::Component& component, const std::u16string& folder);

// Runs "Setup.exe" of the extraction folder with the install arguments and waits for it;
// exit code 3 with its result in the first detail code when that is not 0.
bool ExecuteSetup(const std::u16string& folder);

// The uninstall entry and the "Velmora" URL protocol; failures leave the install successful.
void RegisterUninstallAndProtocol();

// The two auto-start switches of the store client, from the install configuration.
void SetAutoStartSwitches();

// Whether the archive in the download folder has the list's MD5 (computed into *computed).
// An archive verified earlier in this run and unchanged since is not read again.
bool ArchiveHasListedMd5(const data::Component& component, std::string* computed);

// The archive in the download folder has the list's MD5 (compared without regard to case);
// otherwise exit code 7 with the details a failed download check leaves.
bool ArchiveMatchesList(const data::Component& component);

// Where a component's archive lies and where it is extracted to.
std::u16string ComponentArchivePath(const data::Component& component);
std::u16string ComponentFolder(const data::Component& component);
