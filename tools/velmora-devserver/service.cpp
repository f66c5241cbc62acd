// Route handlers. One request is served wholly on one worker thread (pre-routing, handler, body
// provider, logger), so its record travels in a thread-local between them.
#include "tools/velmora-devserver/service.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/file_replace.h"
#include "tools/velmora-devserver/byte_range.h"

namespace devserver {
namespace {

// Answers requests from files on disk or as a fault rule says, and logs what was sent. The
// pre-routing handler picks the rule and starts the record in t_exchange; a route handler then
// sets status and headers and describes the body as a BodySource. The library pulls that body
// through Provide or ProvideEndlessly, which count the bytes, and the logger completes the record,
// writes it and clears it. Control paths get no record, so no rule acts on them. The handlers and
// body providers hold references to this service and its state, which must outlive the server.
constexpr size_t kChunk = 256 * 1024;
constexpr size_t kWorkers = 128;
// Cap on the text the general POST route keeps for the log, per form part or per plain body; the
// sizes still count every byte received.
constexpr size_t kLoggedBodyMax = 1 << 20;

struct Exchange {
  nlohmann::json entry;
  std::optional<FaultRule> rule;
  // AnswerFile works from this copy, because pre-routing clears the ranges that the library
  // parsed.
  std::string range_header;
  uint64_t bytes_sent = 0;
};

// Workers serve many requests in turn, so pre-routing resets this before anything else: a record
// left behind must not lend its rule to the next request. It is empty for control paths, so
// readers test it first.
thread_local std::optional<Exchange> t_exchange;

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool IsControl(const std::string& path) { return path.rfind("/_control/", 0) == 0; }

// A request path as a file below root, or nullopt when it would leave root.
std::optional<std::filesystem::path> BelowRoot(const std::filesystem::path& root, const std::string& rel) {
  // A folder that is not set holds nothing: callers turn the nullopt into a 404 or 400.
  if (root.empty()) return std::nullopt;
  std::filesystem::path out = root;
  // "/a//b/./c" becomes root/a/b/c. A ".." is refused wherever it stands, so "a/../b" gives
  // nullopt although it would stay below root.
  for (const auto& part : std::filesystem::path(rel)) {
    const std::string s = part.string();
    if (s.empty() || s == "/" || s == ".") continue;
    if (s == "..") return std::nullopt;
    out /= part;
  }
  return out;
}

// The bytes of a body: a string in memory or a region of a file.
struct BodySource {
  // memory is read when set, otherwise file. Both are shared pointers because the provider lambdas
  // copy this struct and run after the handler has returned.
  std::shared_ptr<const std::string> memory;
  std::shared_ptr<std::ifstream> file;
  uint64_t first = 0;  // offset of the body in the source
  uint64_t length = 0;
};

// Sends what a provider call may send, bent by the rule; false ends the connection.
bool Provide(const BodySource& src, const std::optional<FaultRule>& rule, ServerState& state, uint64_t offset,
             httplib::DataSink& sink, std::chrono::steady_clock::time_point started) {
  state.Touch();
  Exchange* ex = t_exchange ? &*t_exchange : nullptr;
  // The offset counts from the start of the body, so for a range answer cut_after and stall_after
  // count from the first byte of the range.
  const uint64_t sent = offset;
  uint64_t n = std::min<uint64_t>(kChunk, src.length - offset);
  if (rule) {
    // With cut_after 300000 and a longer body, the calls send 262144 and 37856 bytes and the third
    // ends the connection. The cut is tested before the stall, so it wins when both name the same
    // offset.
    if (rule->cut_after >= 0) {
      if (sent >= static_cast<uint64_t>(rule->cut_after)) return false;
      n = std::min<uint64_t>(n, rule->cut_after - sent);
    }
    if (rule->stall_after >= 0) {
      const uint64_t at = static_cast<uint64_t>(rule->stall_after);
      // The branch below shortens the chunk before the stall so that a call starts exactly at
      // stall_after: with 100, the first call sends 100 bytes and the second sleeps, then sends
      // on. The mark allows one stall per request and shows it in the log.
      if (sent == at && !(ex && ex->entry.contains("stalled"))) {
        if (ex) ex->entry["stalled"] = true;
        if (!state.Sleep(rule->stall_ms)) return false;
      } else if (sent < at) {
        n = std::min<uint64_t>(n, at - sent);
      }
    }
    if (rule->rate > 0) {
      // A chunk is a twentieth of a second's worth, at least one byte. At rate 1000000 that is
      // 50000 bytes, and the chunk at offset 100000 is due 100 ms after the start. Because due
      // times count from the start and not from the last chunk, slow writes add no drift, and
      // after a stall chunks go out without waiting until the schedule is caught up.
      n = std::min<uint64_t>(n, std::max<int64_t>(1, rule->rate / 20));
      const auto due = started + std::chrono::microseconds(sent * 1000000 / rule->rate);
      // Sleeps in slices of at most 50 ms so that a stop is noticed soon.
      while (std::chrono::steady_clock::now() < due && !state.stopping())
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            due - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
      if (state.stopping()) return false;
    }
  }
  std::string chunk(n, '\0');
  if (src.memory) {
    chunk.assign(*src.memory, src.first + offset, n);
  } else {
    // The stream is shared between calls, so each one seeks to its own absolute position.
    src.file->seekg(static_cast<std::streamoff>(src.first + offset));
    src.file->read(chunk.data(), static_cast<std::streamsize>(n));
    // A short read, as when the file shrank meanwhile, ends the connection: the length already
    // announced cannot be met.
    if (static_cast<uint64_t>(src.file->gcount()) != n) return false;
  }
  // Unlike the cut and the stall, corrupt_at counts from the start of the source. With corrupt_at
  // 1000, a range starting at 900 has its byte 100 inverted, and one starting at 2000 stays
  // intact.
  if (rule && rule->corrupt_at >= 0) {
    const uint64_t at = static_cast<uint64_t>(rule->corrupt_at);
    const uint64_t from = src.first + offset;
    if (at >= from && at < from + n) chunk[at - from] = static_cast<char>(~chunk[at - from]);
  }
  if (!sink.write(chunk.data(), chunk.size())) return false;
  if (ex) ex->bytes_sent += n;
  return true;
}

// The body again and again (a blank when it is empty), until the client goes or the server stops.
bool ProvideEndlessly(const BodySource& src, ServerState& state, uint64_t offset, httplib::DataSink& sink) {
  state.Touch();
  if (state.stopping()) return false;
  std::string chunk;
  // Blanks stand in for an empty body, which would also make the modulo below divide by zero.
  if (src.length == 0) {
    chunk.assign(kChunk, ' ');
  } else {
    // Each call sends at most up to the end of the body, and the next starts over: for 10 bytes at
    // offset 23, at is 3 and 7 bytes go out, then offset 30 begins at 0 again.
    const uint64_t at = offset % src.length;
    chunk.resize(std::min<uint64_t>(kChunk, src.length - at));
    if (src.memory) {
      chunk.assign(*src.memory, src.first + at, chunk.size());
    } else {
      src.file->seekg(static_cast<std::streamoff>(src.first + at));
      if (!src.file->read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) return false;
    }
  }
  if (!sink.write(chunk.data(), chunk.size())) return false;
  if (t_exchange) t_exchange->bytes_sent += chunk.size();
  return true;
}

// Chooses how the body goes out: endless, chunked, empty or with a known length. The lambdas copy
// src and rule because the caller's locals are gone when the library calls them. The rate clock
// starts here, after any delay_ms has passed.
void SetBody(httplib::Response& res, BodySource src, const std::string& type, const std::optional<FaultRule>& rule,
             ServerState& state) {
  const auto started = std::chrono::steady_clock::now();
  // Tested first, and ProvideEndlessly gets no rule: cut, stall, rate and corruption have no
  // effect on an endless body.
  if (rule && rule->endless) {
    res.set_chunked_content_provider(type, [src, &state](size_t offset, httplib::DataSink& sink) {
      return ProvideEndlessly(src, state, offset, sink);
    });
    return;
  }
  if (rule && rule->chunked) {
    res.set_chunked_content_provider(type, [src, rule, &state, started](size_t offset, httplib::DataSink& sink) {
      // The library knows no length for a chunked body, so its end is signalled here. This also
      // keeps the offset below src.length, which the unsigned subtraction in Provide needs.
      if (offset >= src.length) {
        sink.done();
        return true;
      }
      return Provide(src, rule, state, offset, sink, started);
    });
    return;
  }
  // With nothing to send there is no provider call, so cut, stall and rate do not act here.
  if (src.length == 0) {
    res.set_content("", type);
    return;
  }
  // The full length is announced even when the rule cuts the body earlier, so the client can see
  // that bytes are missing.
  res.set_content_provider(src.length, type,
                           [src, rule, &state, started](size_t offset, size_t, httplib::DataSink& sink) {
                             return Provide(src, rule, state, offset, sink, started);
                           });
}

// The match is case-sensitive: "a.JSON" is sent as application/octet-stream.
std::string ContentTypeOf(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".json") return "application/json";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".html") return "text/html; charset=utf-8";
  return "application/octet-stream";
}

// The headers a rule sets replace those of the same name that the answer would carry.
void ApplyRuleHeaders(const std::optional<FaultRule>& rule, httplib::Response& res) {
  if (!rule) return;
  for (const auto& [name, value] : rule->headers) {
    // set_header adds to a multimap, so without the erase both values would be sent. Callers set
    // their own headers first for the rule's to win.
    res.headers.erase(name);
    res.set_header(name, value);
  }
}

// A file's validators as a file server makes them: an ETag from its size and modification time,
// and that time as Last-Modified.
void SetValidators(const std::filesystem::path& file, httplib::Response& res) {
  struct stat st {};
  // When stat fails the answer carries no validators from the file, and an If-Range naming one of
  // them then gets the whole file.
  if (::stat(file.c_str(), &st) != 0) return;
  char etag[64];
  // Hex size, then modification time in nanoseconds: 4096 bytes changed one second after the epoch
  // give "1000-3b9aca00". A rewrite within the same second can change this tag while
  // Last-Modified, in whole seconds, stays the same.
  std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(st.st_size),
                static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                    static_cast<unsigned long long>(st.st_mtim.tv_nsec));
  res.set_header("ETag", etag);
  std::tm tm {};
  // gmtime_r fills a local struct; the static buffer of gmtime would be shared between the
  // workers.
  gmtime_r(&st.st_mtim.tv_sec, &tm);
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  res.set_header("Last-Modified", date);
}

// If-Range: the range is served only while the validator it names is the one this answer
// announces (a strong ETag, or the Last-Modified date exactly); otherwise the whole file.
bool IfRangeHolds(const httplib::Request& req, const httplib::Response& res) {
  const std::string wanted = req.get_header_value("If-Range");
  if (wanted.empty()) return true;
  // Compares with the headers already in res, so a rule that replaces the ETag is taken into
  // account. A weak tag begins with W, falls to the date comparison and does not match a date.
  if (wanted.front() == '"') return wanted == res.get_header_value("ETag");
  return wanted == res.get_header_value("Last-Modified");
}

// A status answer that a rule asks for (with its Location, headers and body).
bool AnswerRuleStatus(const std::optional<FaultRule>& rule, httplib::Response& res, ServerState& state) {
  // Status 0 means the rule sets none. On true the answer is complete and the caller must return
  // at once.
  if (!rule || rule->status == 0) return false;
  res.status = rule->status;
  if (!rule->location.empty()) res.set_header("Location", rule->location);
  ApplyRuleHeaders(rule, res);
  // Without a body in the rule the text names the status, as in "status 503". It goes through
  // SetBody with the rule, so an error answer can be cut, stalled or slowed as well.
  auto body = std::make_shared<const std::string>(rule->body.value_or("status " + std::to_string(rule->status) + "\n"));
  SetBody(res, BodySource{body, nullptr, 0, body->size()}, "text/plain; charset=utf-8", rule, state);
  return true;
}

nlohmann::json HeadersJson(const httplib::Headers& headers) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [name, value] : headers) {
    // The server's own notes about the connection, not headers the client sent.
    if (name == "LOCAL_ADDR" || name == "LOCAL_PORT" || name == "REMOTE_ADDR" || name == "REMOTE_PORT") continue;
    // Repeated headers are joined: "X-Tag: a" and "X-Tag: b" are logged as "a, b".
    if (out.contains(name))
      out[name] = out[name].get<std::string>() + ", " + value;
    else
      out[name] = value;
  }
  return out;
}

}  // namespace

void Service::Install(httplib::Server& server, const std::string& scheme) {
  // A stalled or hung answer holds its worker until the server stops (the library does not tell
  // when its client gave up): enough of them for a test that stalls many connections.
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // An idle keep-alive connection occupies a worker too; after 5 seconds it is given up.
  server.set_keep_alive_timeout(5);

  server.set_pre_routing_handler([this, scheme](const httplib::Request& creq, httplib::Response&) {
    t_exchange.reset();
    // Control requests neither wait for a rule nor count as activity, so faults can be replaced
    // and the server shut down while a rule hangs everything else.
    if (IsControl(creq.path)) return httplib::Server::HandlerResponse::Unhandled;
    state_.Touch();
    // The server answers Range itself, byte for byte, and sends bodies as they are.
    auto& req = const_cast<httplib::Request&>(creq);
    Exchange ex;
    ex.range_header = req.get_header_value("Range");
    ex.entry = {{"time_ms", WallMs()},
                {"scheme", scheme},
                {"method", req.method},
                {"path", req.path},
                {"remote_port", req.remote_port},
                {"headers", HeadersJson(req.headers)}};
    if (const size_t q = req.target.find('?'); q != std::string::npos) ex.entry["query"] = req.target.substr(q + 1);
    if (!ex.range_header.empty()) ex.entry["range"] = ex.range_header;
    // Left in place, these ranges would be applied by the library on top of the 206 that
    // AnswerFile builds. Without Accept-Encoding it does not compress, so offsets and lengths stay
    // those of the file. The headers were logged above, before this change.
    req.ranges.clear();
    req.headers.erase("Accept-Encoding");
    ex.rule = faults_.Match(req.method, req.path);
    if (ex.rule) ex.entry["fault"] = ex.rule->index;
    t_exchange = std::move(ex);
    const auto& rule = t_exchange->rule;
    // The record is already stored, so the wait belongs to a logged request. Sleep touches the
    // state as it goes, so a waiting request does not let the server look idle.
    if (rule && rule->delay_ms > 0) state_.Sleep(rule->delay_ms);
    // Sleep(0) lasts until the server stops; the request then still goes on to its route.
    if (rule && rule->hang) state_.Sleep(0);
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    if (IsControl(req.path)) return;
    // Without a record, only what the request itself tells can be logged.
    nlohmann::json entry = t_exchange ? t_exchange->entry : nlohmann::json{{"method", req.method}, {"path", req.path}};
    entry["status"] = res.status;
    // Counts body bytes that went through the providers; answers made with set_content, such as
    // the 404 of AnswerFile, log 0.
    entry["bytes_sent"] = t_exchange ? t_exchange->bytes_sent : 0;
    log_.Write(entry);
    t_exchange.reset();
  });

  server.Post("/_control/faults", [this](const httplib::Request& req, httplib::Response& res) {
    try {
      // Parsing comes before Replace, so a body that fails to parse gives a 400 and leaves the
      // current rules in force.
      faults_.Replace(ParseFaultRules(nlohmann::json::parse(req.body)));
      res.set_content(faults_.Describe().dump(), "application/json");
    } catch (const std::exception& e) {
      res.status = 400;
      res.set_content(std::string(e.what()) + "\n", "text/plain");
    }
  });
  server.Get("/_control/faults", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(faults_.Describe().dump(), "application/json");
  });
  server.Post("/_control/shutdown", [this](const httplib::Request&, httplib::Response& res) {
    // Only sets the flag; answers waiting in Sleep notice it within about 50 ms.
    state_.RequestStop();
    res.set_content("stopping\n", "text/plain");
  });

  // Routes are tried in the order of registration, so the catch-all comes after the control and
  // file routes. HEAD requests use the Get handlers too, which is why AnswerFile looks at the
  // method.
  server.Get(R"(/files/.*)", [this](const httplib::Request& req, httplib::Response& res) { AnswerFile(req, res); });
  server.Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) { AnswerApi(req, res); });
  // Registered before the general POST route, whose pattern matches this path as well.
  server.Post("/upload/callback_log", [this](const httplib::Request& req, httplib::Response& res,
                                            const httplib::ContentReader& reader) { AnswerLogUpload(req, res, reader); });
  // Handlers that read the body themselves are tried before all others: this one leaves the
  // control paths alone.
  server.Post(R"((?!/_control/).*)", [this](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) {
    std::string body;
    nlohmann::json fields = nlohmann::json::array();
    uint64_t body_size = 0;
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& part) {
            fields.push_back({{"name", part.name}, {"filename", part.filename},
                              {"content_type", part.content_type}, {"size", 0}});
            return true;
          },
          [&](const char* data, size_t n) {
            if (!fields.empty()) fields.back()["size"] = fields.back()["size"].get<uint64_t>() + n;
            // A piece that would take the part over the cap is dropped whole: after 1048570 bytes,
            // a piece of 10 makes 1048580, above 1048576, and is not kept. A plain body is instead
            // cut exactly at the cap.
            if (!fields.empty() && fields.back()["size"].get<uint64_t>() <= kLoggedBodyMax) {
              std::string text = fields.back().value("data", std::string());
              fields.back()["data"] = text.append(data, n);
            }
            body_size += n;
            return true;
          });
    } else {
      reader([&](const char* data, size_t n) {
        if (body.size() < kLoggedBodyMax) body.append(data, std::min(n, kLoggedBodyMax - body.size()));
        body_size += n;
        return true;
      });
    }
    if (t_exchange) {
      t_exchange->entry["body_size"] = body_size;
      if (req.is_multipart_form_data())
        t_exchange->entry["multipart"] = fields;
      else
        t_exchange->entry["body"] = body;
    }
    // The body has been read and recorded by now, so the log shows it even when a rule answers
    // with an error status.
    AnswerApi(req, res);
  });
}

// The log upload: the form's "file" part is kept under the remote path, the parts are logged as
// for any multipart POST.
void Service::AnswerLogUpload(const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) {
  // Read from the request's parameters before the form is; a form part named remote_path does not
  // count.
  const std::string remote_path = req.get_param_value("remote_path");
  const auto target = BelowRoot(folders_.uploads, remote_path);
  nlohmann::json fields = nlohmann::json::array();
  std::string file;
  uint64_t body_size = 0;
  bool in_file = false;
  if (req.is_multipart_form_data()) {
    reader(
        [&](const httplib::MultipartFormData& part) {
          in_file = part.name == "file";
          fields.push_back({{"name", part.name}, {"filename", part.filename},
                            {"content_type", part.content_type}, {"size", 0}});
          return true;
        },
        [&](const char* data, size_t n) {
          if (!fields.empty()) fields.back()["size"] = fields.back()["size"].get<uint64_t>() + n;
          // Every part named "file" is joined into one buffer and logged by size only. The text of
          // other parts goes into the log in full.
          if (in_file) {
            file.append(data, n);
          } else if (!fields.empty()) {
            std::string text = fields.back().value("data", std::string());
            fields.back()["data"] = text.append(data, n);
          }
          body_size += n;
          return true;
        });
  } else {
    reader([&](const char*, size_t n) {
      body_size += n;
      return true;
    });
  }
  if (t_exchange) {
    t_exchange->entry["body_size"] = body_size;
    t_exchange->entry["multipart"] = fields;
  }
  const std::optional<FaultRule> rule = t_exchange ? t_exchange->rule : std::nullopt;
  // Comes after the record is filled and before anything is stored: a rule's status makes the
  // upload fail without leaving a file.
  if (AnswerRuleStatus(rule, res, state_)) return;
  const bool has_file = std::any_of(fields.begin(), fields.end(), [](const auto& f) { return f["name"] == "file"; });
  // An empty remote_path needs its own test, since BelowRoot would return the uploads folder
  // itself. A "file" part with no bytes is accepted.
  if (remote_path.empty() || !target || !has_file) {
    res.status = 400;
    res.set_content("{\"code\":400,\"error\":\"a remote_path and a file part are needed\"}", "application/json");
    return;
  }
  std::error_code ec;
  // The error code only keeps this from throwing; whether the upload was kept is judged by
  // ReplaceFileContents.
  std::filesystem::create_directories(target->parent_path(), ec);
  if (platform::ReplaceFileContents(*target, file) != 0) {
    res.status = 500;
    res.set_content("{\"code\":500,\"error\":\"cannot keep the upload\"}", "application/json");
    return;
  }
  // A rule without a status can delay or hang an upload, but its headers and body are not used
  // here.
  res.set_content(nlohmann::json{{"code", 0}, {"remote_path", remote_path}}.dump(), "application/json");
}

void Service::AnswerApi(const httplib::Request& req, httplib::Response& res) {
  const std::optional<FaultRule> rule = t_exchange ? t_exchange->rule : std::nullopt;
  // The order of choice is the rule's status, the rule's body, a reply file, then a 404.
  if (AnswerRuleStatus(rule, res, state_)) return;
  std::shared_ptr<const std::string> body;
  std::string type = "application/json";
  if (rule && rule->body) {
    body = std::make_shared<const std::string>(*rule->body);
  } else if (auto base = BelowRoot(folders_.replies, req.path)) {
    // The suffix is appended and not swapped in: "/v1.2" tries "v1.2", then "v1.2.json". The exact
    // name comes first, and a folder of that name is passed over.
    for (const std::filesystem::path& p : {*base, std::filesystem::path(base->string() + ".json")}) {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(p, ec)) continue;
      std::ifstream in(p, std::ios::binary);
      body = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      type = ContentTypeOf(p);
      break;
    }
  }
  // The 404 goes on through the rule headers and SetBody, so faults apply to it as well.
  if (!body) {
    res.status = 404;
    body = std::make_shared<const std::string>("{\"error\":\"no reply file\"}");
  }
  ApplyRuleHeaders(rule, res);
  SetBody(res, BodySource{body, nullptr, 0, body->size()}, type, rule, state_);
}

void Service::AnswerFile(const httplib::Request& req, httplib::Response& res) {
  const std::optional<FaultRule> rule = t_exchange ? t_exchange->rule : std::nullopt;
  if (AnswerRuleStatus(rule, res, state_)) return;
  const auto path = BelowRoot(folders_.files, req.path.substr(std::string("/files/").size()));
  std::error_code ec;
  if (!path || !std::filesystem::is_regular_file(*path, ec)) {
    res.status = 404;
    res.set_content("no such file\n", "text/plain");
    return;
  }
  const uint64_t size = std::filesystem::file_size(*path, ec);
  const std::string type = ContentTypeOf(*path);
  res.set_header("Accept-Ranges", "bytes");
  SetValidators(*path, res);
  // After the validators, so that a rule can replace them, and before IfRangeHolds, which reads
  // them back from res.
  ApplyRuleHeaders(rule, res);
  // Returns before SetBody, which would announce the real size.
  if (req.method == "HEAD" && rule && rule->head_zero_length) {
    res.set_header("Content-Length", "0");
    return;
  }
  BodySource src{nullptr, nullptr, 0, size};
  const std::string range = t_exchange ? t_exchange->range_header : std::string();
  if (!range.empty() && !(rule && rule->ignore_range) && IfRangeHolds(req, res)) {
    ByteRange r;
    switch (ResolveRange(range, size, r)) {
      case RangeAnswer::kPartial:
        res.status = 206;
        // The end is inclusive: first 200 and length 100 of 1000 bytes give "bytes 200-299/1000".
        res.set_header("Content-Range", "bytes " + std::to_string(r.first) + "-" +
                                            std::to_string(r.first + r.length - 1) + "/" + std::to_string(size));
        src.first = r.first;
        src.length = r.length;
        break;
      case RangeAnswer::kNotSatisfiable:
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
      case RangeAnswer::kWhole:
        break;
    }
  }
  // A HEAD answer sends no body, so its source stays without a file and serves only to announce
  // the length.
  if (req.method != "HEAD") {
    src.file = std::make_shared<std::ifstream>(*path, std::ios::binary);
    if (!*src.file) {
      res.status = 403;
      res.set_content("unreadable\n", "text/plain");
      return;
    }
  }
  SetBody(res, std::move(src), type, rule, state_);
}

}  // namespace devserver
