// UTF-8 <-> UTF-16 codec used at the platform's edge (paths, environment, names).
// Code above the platform converts through the foundation's text helpers, which wrap this.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Ill-formed input becomes U+FFFD, one per maximal ill-formed subpart (as Unicode recommends).
std::u16string Utf8ToUtf16(std::string_view utf8);
// Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace platform
