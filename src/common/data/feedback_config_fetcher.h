// The feedback-group configuration: the chat group the installer windows offer for help.
#pragma once

#include <string>

struct ZVGroupCfg {
  // The built-in group; the remote configuration may replace it.
  ZVGroupCfg();
  std::string zv_number;
  std::string zv_group_link;
};
