// The two ways the error and feedback boxes offer to reach the maker's support: the chat group's
// link, and the support site's feedback form with the machine's facts filled in; either may
// start a diagnosis package and put a note naming it on the clipboard.
#pragma once

#include <string>
#include <string_view>

#include "diagnosis/diagnosis_run.h"

// Opens the link in the browser (https, or http on the host of the built-in group link, which
// the chat service serves over http), then, with diagnosis, starts a package and puts its note
// on the clipboard. Another link is not opened; the diagnosis still follows.
void OpenFeedbackLink(const std::string& url, bool with_diagnosis);
// Opens the feedback form; its custom field names the package (with diagnosis) or the error code.
void OpenFeedbackPage(bool with_diagnosis);

// The diagnosis package's road up, which start-up hands to the diagnosis (SetDiagnosisUploader):
// the form POST of the file to the API host (or the test host) over libcurl.
DiagnosisUploadReply UploadDiagnosisPackage(const std::string& api_path, const std::u16string& file);

// "code-<exit>-d0-<d0>-d1-<d1>-d2-<d2>-d3-<d3>" from the process-wide configuration.
std::string MakeErrorCodeText();
// "Diagnosis Path: <remote>\nChannel Id: <channel>\n<error text>" on the clipboard as CF_TEXT.
// Never fails towards its caller: a clipboard that cannot be written is passed over.
void CopyDiagnosisInfo(const std::string& remote_path, const std::string& error_text);
// The feedback form's URL ("https://<support host>/product/100200?nickname=...&customInfo=...")
// with every value percent-encoded.
std::string BuildFeedbackUrl(const std::string& device_id, const std::string& product_tag, const std::string& custom,
                             const std::string& extra, const std::string& install_version);
