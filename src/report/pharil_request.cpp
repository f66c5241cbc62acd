// Packing, uploading and judging one report event.
#include "src/report/pharil_request.h"

#include "foundation/deployment_settings.h"
#include "src/report/pharil_client.h"
#include "src/report/reply_parsing.h"
#include "src/report/request_packing.h"
#include "src/report/session_keys.h"
#include "src/report/transport_mgr.h"
#include "src/report/utils/log/log.h"

namespace {

// Carries one event from its parameters to a judged upload. Construction picks the uploader and
// packs the frame, and an empty payload is the sign that packing failed. Run_Request then makes
// one attempt, has the answer checked, and posts the outcome to the transport manager, which
// receives shared ownership of the request.
constexpr int kPackAttempts = 3;
constexpr int64_t kDefaultReportPort = 8081;

}  // namespace

PharilRequest::PharilRequest(Private, std::string code, std::map<std::string, std::string> event_params)
    : event_code(std::move(code)), params(std::move(event_params)) {
  if (PharilClient::config().upload_type == 1)
    uploader = std::make_shared<TcpUploader>();
  else
    uploader = std::make_shared<HttpUploader>();
  Pack();
}

std::shared_ptr<PharilRequest> MakePharilRequest(const std::string& event_code,
                                                 const std::map<std::string, std::string>& params) {
  // Only the class and this friend can name Private, which keeps outside code from constructing a
  // request directly although make_shared needs a public constructor. Run_Request relies on the
  // shared ownership made here for shared_from_this.
  return std::make_shared<PharilRequest>(PharilRequest::Private{}, event_code, params);
}

void PharilRequest::Pack() {
  for (int i = 0; i < kPackAttempts; ++i)
    if (PackRequestBytes(event_code, params, &payload)) return;
  // PackRequestBytes writes the payload only on success, so without this a failed repacking would
  // leave the bytes of an earlier one in place.
  payload.clear();
}

bool PharilRequest::Attempt() {
  // Counted before the payload check, so an event that cannot be packed also moves towards the
  // store's back-off, which starts at a count of 10.
  ++report_count;
  if (payload.empty()) {
    utils::LogRequest("Run_Request: [valid]", *this);
    return false;
  }
  utils::LogRequest("Run_Request", *this);
  std::string response;
  const std::string host = deployment::Get(deployment::kReportHost);
  const auto port = static_cast<int32_t>(deployment::GetInt(deployment::kReportPort, kDefaultReportPort));
  if (!uploader->Upload(host, port, payload, response)) {
    utils::LogRequest("DoRequest_Failed", *this);
    return false;
  }
  return CheckResponse(response);
}

void PharilRequest::Run_Request() {
  if (Attempt())
    TransportMgr::GetInstance().PostSucceed(shared_from_this());
  else
    TransportMgr::GetInstance().PostFailed(shared_from_this());
}

bool PharilRequest::CheckResponse(const std::string& response) const {
  if (response.empty()) {
    utils::LogRequest("Reponse_Empty_As_Success", *this);
    return true;
  }
  const std::unique_ptr<SocketResponsePackage> socket_package = ParseSocketResponse(response);
  std::unique_ptr<ResponsePackage> verdict;
  // The body opens with the same session key that PackRequestBytes encrypts with.
  if (socket_package) verdict = ParseResponsePackage(socket_package->body.view(), GetSessionKeys().key);
  if (!verdict) {
    // Taking an unreadable answer as an acceptance would drop the event unseen.
    utils::LogRequest("Reponse_Parse_Failed", *this);
    return false;
  }
  // Only -1 refuses the event: 0, 7 and -2 all count as accepted.
  return verdict->result != -1;
}

namespace utils {

void LogRequest(const std::string& tag, const PharilRequest& request) {
  // Leaves before the parameter map is copied when the log is off.
  if (!Pharil::Logger::Enabled()) return;
  const std::map<std::string, std::string> params = request.params;
  const auto value = [&params](const char* key) {
    const auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
  };
  PHARIL_LOG(Pharil::kLogInfo, "utils::LogRequest")
      << tag << ", event_code=" << request.event_code << ", log_id=" << value("log_id")
      << ", event_time=" << value("event_time")
      << ", report_count=" << std::to_string(static_cast<uint32_t>(request.report_count));
}

}  // namespace utils
