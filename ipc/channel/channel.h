// The channel end that the message layer holds: a connection opened and connected at
// construction, closed at destruction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipc/channel/connection.h"

namespace conn {

class channel {
 public:
  // An empty name gives a channel without connection, on which everything fails.
  channel(const char* name, bool global, mode m);
  ~channel();
  channel(const channel&) = delete;
  channel& operator=(const channel&) = delete;

  bool connected() const { return connected_; }
  bool send(const void* data, size_t size, uint32_t tm) { return conn::send(h_, data, size, tm); }
  buffer recv(uint32_t tm) { return conn::recv(h_, tm); }
  // May come from another thread: a send or receive waiting on this channel returns.
  void disconnect() { conn::disconnect(h_); }

  handle* native() const { return h_; }
  bool global() const { return global_; }
  mode channel_mode() const { return mode_; }

 private:
  handle* h_ = nullptr;
  bool global_;
  mode mode_;
  bool connected_ = false;
};

}  // namespace conn
