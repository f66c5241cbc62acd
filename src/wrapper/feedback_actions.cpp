// The feedback actions of this build.
#include "src/wrapper/feedback_actions.h"

#include <atomic>

#include "foundation/logger.h"
#include "foundation/shell_execute.h"
#include "foundation/text_convert.h"
#include "src/common/data/feedback_config_fetcher.h"

namespace {

// Opens web links from the feedback buttons through the shell and logs the requests this build has
// no part for, standing in for the interface whenever SetFeedbackActions has put no other object
// in force.
class BuiltInFeedbackActions : public FeedbackActions {
 public:
  void OpenFeedbackLink(const std::string& url, bool with_diagnosis) override {
    // The link may come from the remote configuration: nothing but a web page is opened.
    if (IsWebLink(url))
      RunShellExecute(Utf8ToWide(url), u"", false, u"", kSwShowNormal);
    else
      VLOG("feedback link refused, not an http or https URL: {}", url);
    if (with_diagnosis) VLOG("diagnosis requested; the diagnosis package is not part of this build");
  }
  void OpenFeedbackPage(bool with_diagnosis) override {
    VLOG("feedback page requested (diagnosis {}); the feedback page is not part of this build", with_diagnosis);
  }
};

BuiltInFeedbackActions g_built_in;
// Null stands for the built-in object, so clearing an override needs no other step. The pointer is
// not owned: the atomic covers the exchange of the pointer, not the lifetime of what it points to.
std::atomic<FeedbackActions*> g_actions{nullptr};

}  // namespace

FeedbackActions& TheFeedbackActions() {
  FeedbackActions* actions = g_actions.load();
  return actions ? *actions : g_built_in;
}

void SetFeedbackActions(FeedbackActions* actions) { g_actions = actions; }
