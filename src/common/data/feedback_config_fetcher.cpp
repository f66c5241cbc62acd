// The built-in feedback group; empty until the remote configuration is part of the program.
#include "src/common/data/feedback_config_fetcher.h"

ZVGroupCfg::ZVGroupCfg() = default;
