// Text form of a new GUID for run and request identifiers.
#pragma once

#include <string>

// 36 upper-case characters, 8-4-4-4-12, no braces; all zeros when no GUID can be made.
std::string NewGuidText();
