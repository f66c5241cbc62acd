// Registering a URL scheme under HKEY_CLASSES_ROOT, so that links of it start a program with the
// whole link as its one argument.
#pragma once

#include <string_view>

// Writes, each as REG_SZ under HKEY_CLASSES_ROOT and in this order:
//   <scheme>                     (default) = description
//   <scheme>                     "URL Protocol" = program path
//   <scheme>\DefaultIcon         (default) = program path + ",1"
//   <scheme>\shell               (key only)
//   <scheme>\shell\open          (key only)
//   <scheme>\shell\open\command  (default) = "<program path>" "%1"
// Every write is tried; true only when all six succeeded.
bool RegisterUrlProtocol(std::u16string_view scheme, std::u16string_view description, std::u16string_view program_path);
