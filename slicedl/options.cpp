// Option block defaults.
#include "slicedl/options.h"

namespace slicedl {

// The stop event starts set, so stopRequested() answers true until something clears that event.
Options::Options() : stop_event(std::make_unique<Event>(true)) {}

bool Options::stopRequested() const {
  return (stop_event && stop_event->isSet()) || (user_stop_event && user_stop_event->isSet());
}

}  // namespace slicedl
