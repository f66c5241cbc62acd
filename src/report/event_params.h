// The fixed keys every report event carries besides its own and the common parameters: the
// sequence number, a fresh log id, the per-program event counter of the client's ini file and
// the data-reporting platform's timestamp of its ini file.
#pragma once

#include <string>

// "%APPDATA%\Halvorn\PharilConfig\<app key>.ini" and "%APPDATA%\Halvorn\RkConfig\<app key>.ini",
// from the app key in effect at their first use (empty for an empty key), each computed once per
// process, their folders made.
std::u16string GetPharilIniPath();
std::u16string GetRkIniPath();
std::u16string MakePharilConfigIniPath();
std::u16string MakeRkConfigIniPath();

// The next value of the program's event counter (section: the program's file name, key "logid"),
// counted under the cache's lock and written back at once.
std::u16string GetNextLogId();
// The platform's "timestamp" under "seq_time", read once per process; empty when absent.
std::u16string GetSeqTime();

// A new GUID as 36 upper-case characters (8-4-4-4-12); empty when none can be made.
std::string NewLogId();
