// Where the boxes' feedback buttons go: the program's feedback actions (the support group's link,
// the feedback page, each optionally with a diagnosis package), or what a test puts there.
#pragma once

#include <string>

class FeedbackRoute {
 public:
  virtual ~FeedbackRoute() = default;
  virtual void OpenFeedbackLink(const std::string& url, bool with_diagnosis) = 0;
  virtual void OpenFeedbackPage(bool with_diagnosis) = 0;
};

// The route in force: the program's own actions unless a test set another.
FeedbackRoute& TheFeedbackRoute();
// Puts another route in force (null: the program's own again); the caller keeps it alive.
void SetFeedbackRoute(FeedbackRoute* route);
