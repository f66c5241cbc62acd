// The reporting client's public face, a class of static operations: configured once at start-up,
// then handed events from any thread; its device identifier may be asked for at any time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "src/report/pharil_config.h"

class PharilClient {
 public:
  using Params = std::map<std::string, std::string>;
  using ParamGetters = std::map<std::string, std::function<std::string()>>;

  // Copies the configuration (with the debug app key in debug mode; otherwise the client's log
  // goes off for good), makes the folders of its ini files and starts the transport, which
  // returns once the event store is open or given up.
  static void InitSDK(const PharilConfig& config);
  // Stops the transport (a second call does nothing).
  static void UninitSDK();
  // Merges the parameters (values repaired to UTF-8) into the common parameters, then puts the
  // device identifier under "A3" unless one is there.
  static void set_common_params(const Params& params);
  // Replaces the getters; each runs at every report and its value replaces any other of its key.
  static void set_common_param_getters(const ParamGetters& getters);
  // Queues one event: its parameter map built and packed now, stored and sent by the transport.
  // An event that cannot be packed is logged and dropped; nothing reaches the caller.
  static void Report(const std::string& event_code, const Params& params,
                     Pharil::RequestPriority priority = Pharil::kPriorityNormal);

  // The configuration copy: defaults (an empty app key) until InitSDK.
  static const PharilConfig& config();
  static const Params& common_params();
  static const ParamGetters& common_param_getters();
  // The machine's device identifier: 32 lower-case hex digits, built once per process.
  static const std::string& PharilDeviceId();

 protected:
  // The event's parameter map: its own parameters, the common ones, the fixed keys, then every
  // getter's value, each step overwriting the one before.
  static Params PrepareParams(const std::string& event_code, const Params& params, int64_t time_ms);
};
