// The reporting client's transport, as far as shut-down uses it.
#pragma once

class TransportMgr {
 public:
  static TransportMgr& GetInstance();
  // Stops the transport; a second call does nothing.
  void Stop();

 private:
  TransportMgr() = default;
};
