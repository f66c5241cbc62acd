// Channel ends.
#include "ipc/channel/channel.h"

namespace conn {

// A failed connect still keeps the handle; only connected_ tells.
channel::channel(const char* name, bool global, mode m) : global_(global), mode_(m) {
  if (name == nullptr || *name == '\0') return;
  h_ = new handle;
  open(h_, name, global);
  connected_ = connect(h_, m);
}

// close() accepts null, wakes waiters, then deletes the handle itself.
channel::~channel() { close(h_); }

}  // namespace conn
