// The downloader's only log road: formatted texts handed to the caller's verbose callback.
// Nothing is formatted when no callback is set; the program log is never written.
#pragma once

#include <string>
#include <utility>

#include <fmt/format.h>

#include "slicedl/options.h"

namespace slicedl {

template <typename... Args>
void OutputVerbose(const VerboseFunctor& functor, fmt::format_string<Args...> format, Args&&... args) {
  if (!functor) return;
  std::string text;
  try {
    text = fmt::format(format, std::forward<Args>(args)...);
  } catch (...) {
    return;  // an allocation failure loses the text, never the download
  }
  functor(text);
}

}  // namespace slicedl
