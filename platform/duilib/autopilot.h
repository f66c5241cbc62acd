// Unattended runs of a whole program, on any back-end: with VELMORA_UI_ARTEFACTS set to a folder,
// each window keeps its control tree there ("<class>.json") and its picture ("<class>.png"), both
// rewritten as it changes, and a picture of each look it takes ("<class>-01.png", "-02" ...);
// VELMORA_UI_CLICK ("class:control,class:control") clicks the named controls, each once, when a
// window of the class first shows, as a person would.
#pragma once

namespace DuiLib::detail {

// Called by the message loop when it has nothing else to do.
void RunAutopilot();

}  // namespace DuiLib::detail
