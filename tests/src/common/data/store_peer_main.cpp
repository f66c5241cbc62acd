// Another process of the product on the same local stores: reads and writes "Configs.db" and
// the OEM cache as told on its command line and prints what it found.
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/path_manager.h"
#include "src/common/data/config_table.h"
#include "src/common/data/json_text.h"
#include "src/common/data/oem_table.h"

// Runs one store command per process and answers through standard output and the exit status. The
// first argument picks the command and must come with its exact argument count, where argc counts
// the program name too. The exit status is 0 once a command has run, even when it printed "fail"
// or "none", so a caller has to read the output as well.
int main(int argc, char** argv) {
  PathManager::Instance().Init(u"Velmora");
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "set" && argc == 6) {
    config_table::ConfigTable table(LocalDatabaseFile(u"Configs.db"));
    // Just the exact text "1" turns the encrypt flag on; "true" or "01" leaves it off.
    std::cout << (table.Set({argv[2], argv[3], std::string(argv[4]) == "1", argv[5]}) ? "ok" : "fail");
  } else if (command == "get" && argc == 3) {
    config_table::ConfigTable table(LocalDatabaseFile(u"Configs.db"));
    const auto item = table.Get(argv[2]);
    std::cout << (item ? CompactJson({{"key", item->key},
                                      {"value", item->value},
                                      {"encrypt", item->encrypt},
                                      {"json_data", item->json_data}})
                       : "none");
  } else if (command == "oem-save" && argc == 4) {
    const auto info = ParseClientUpdateInfo(argv[3]);
    // JSON that gives no record ends with status 2 and no output, before the OEM table is touched.
    if (!info) return 2;
    oem::OemTable().SaveClientUpdateInfo(std::stoull(argv[2]), *info);
    std::cout << "ok";
  } else if (command == "oem-load" && argc == 3) {
    const auto info = oem::OemTable().LoadClientUpdateInfo(std::stoull(argv[2]));
    std::cout << (info ? CompactJson(*info) : "none");
  } else {
    std::cerr << "usage: velmora_store_peer set KEY VALUE 0|1 JSON_DATA | get KEY | oem-save CHANNEL JSON | "
                 "oem-load CHANNEL\n";
    return 1;
  }
  return 0;
}
