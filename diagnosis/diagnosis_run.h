// The diagnosis run: at most one package a minute, built and uploaded on a thread of its own,
// under a remote path that the caller learns at once.
#pragma once

#include <cstdint>
#include <string>

// "velmora/diagnosis/<device id>/<YYYY/MM/DD>/<tick>.7z".
std::string MakeDiagnosisRemotePath(const std::string& tick_text);
// The local date at the tick count (100 ns since 1970, UTC) as "%Y/%m/%d".
std::string GetDateText(int64_t ticks);

// Starts a package when a minute has passed since the last one (or the clock was set back),
// and returns its remote path; within the minute it starts nothing and returns a path of the
// moment that no package carries. For the UI thread only. The second form takes the clock.
std::string StartDiagnosis();
std::string StartDiagnosis(int64_t now_ticks);

// How a package goes up: the file (a Windows path) posted as a form to the path and query on the
// API host, answered with the HTTP status (0 when none came) and the transport's error (0 when
// none). The engine owns the HTTP stacks; start-up hands in its upload (SetDiagnosisUploader).
struct DiagnosisUploadReply {
  int32_t http_code = 0;
  int32_t error_code = 0;
};
using DiagnosisUploader = DiagnosisUploadReply (*)(const std::string& api_path, const std::u16string& file);
void SetDiagnosisUploader(DiagnosisUploader uploader);

// Uploads the archive (a Windows path) to the log-upload endpoint under the remote path, then
// removes it; true when the server accepted it. False, with nothing logged, when there is no
// archive; false, logged, when no uploader was set.
bool Upload(const std::string& remote_path, const std::u16string& archive_path);
