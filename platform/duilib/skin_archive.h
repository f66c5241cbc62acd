// The skin: layouts and pictures, read from the zip the kit was given in memory (the program's
// "ZIPRES" resource) or from files in the resource folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace DuiLib {

// Reads one entry ("velmor_install_ui.xml", "img/bkg_main.png") of the skin that the process
// set-up names (CPaintManagerUI's resource type, zip and folder); nullopt when it is not there.
std::optional<std::string> ReadSkinFile(std::string_view name);

// Reads one entry of a zip held in memory; nullopt when the zip cannot be read or lacks it.
std::optional<std::string> ReadZipEntry(std::string_view zip_bytes, std::string_view name);

}  // namespace DuiLib
