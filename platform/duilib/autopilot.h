// Unattended runs of a whole program on the headless back-end: with VELMORA_UI_ARTEFACTS set to a
// folder, each window writes its control tree ("<class>.json") and its picture ("<class>.png")
// there once it is first painted; VELMORA_UI_CLICK ("class:control,class:control") then clicks
// the named controls, each once, as a person would.
#pragma once

namespace DuiLib::detail {

// Called by the message loop when it has nothing else to do.
void RunAutopilot();

}  // namespace DuiLib::detail
