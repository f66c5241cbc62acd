// The feedback-group configuration: the chat group (number and join link) the installer windows
// offer for help, fetched through the recall request, with the deployment's group as default.
#pragma once

#include <string>
#include <string_view>

struct ZVGroupCfg {
  // The deployment's group ("feedback_group_number", "feedback_group_link"), whose own defaults
  // are the built-in group.
  ZVGroupCfg();
  std::string zv_number;
  std::string zv_group_link;
};

// Whether a link may be opened: an http or https URL with a host. Links of the remote
// configuration that fail it are never taken, and openers check the link again.
bool IsWebLink(std::string_view link);

// Never fails: the defaults, or what the reply gave (partly, when it broke off midway). The
// windows pass an empty scene.
ZVGroupCfg FetchZVGroupCfg(const std::string& scene);
