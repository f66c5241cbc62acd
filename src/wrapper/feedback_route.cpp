// The boxes' feedback route.
#include "src/wrapper/feedback_route.h"

#include <atomic>

#include "src/tool/feedback_actions.h"

namespace {

// Forwards the boxes' feedback requests to the global functions of the same names, unless
// SetFeedbackRoute has stored another route.
class ProgramFeedback : public FeedbackRoute {
 public:
  // The leading :: picks the global function; without it the method would call itself without end.
  void OpenFeedbackLink(const std::string& url, bool with_diagnosis) override {
    ::OpenFeedbackLink(url, with_diagnosis);
  }
  void OpenFeedbackPage(bool with_diagnosis) override { ::OpenFeedbackPage(with_diagnosis); }
};

ProgramFeedback g_program;
std::atomic<FeedbackRoute*> g_route{nullptr};

}  // namespace

FeedbackRoute& TheFeedbackRoute() {
  FeedbackRoute* route = g_route.load();
  return route ? *route : g_program;
}

void SetFeedbackRoute(FeedbackRoute* route) { g_route = route; }
