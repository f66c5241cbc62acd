// The two searches the WinHTTP client makes in a response header (its charset and its
// Content-Length): a fixed prefix followed by a run of characters of one class.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Every run of class characters that directly follows prefix in text, prefix compared without
// regard to ASCII case, in the order found; a run equal (ignoring case) to one already found is
// left out. The search resumes after each run.
std::vector<std::u16string> MatchPrefixedRuns(std::u16string_view text, std::u16string_view prefix,
                                              bool (*in_class)(char16_t));

// "charset=" followed by [A-Za-z0-9-_]+.
bool IsCharsetChar(char16_t c);
// "Content-Length: " followed by [0-9]+.
bool IsDigitChar(char16_t c);
