// What the boxes' feedback buttons do: open the support group's join link, or the support site's
// feedback page, each optionally with a diagnosis package. Behind this interface until the
// diagnosis and the feedback page are part of the program; tests put their own in.
#pragma once

#include <string>

class FeedbackActions {
 public:
  virtual ~FeedbackActions() = default;
  // Opens the link in the user's browser, only when it is an http or https URL.
  virtual void OpenFeedbackLink(const std::string& url, bool with_diagnosis) = 0;
  virtual void OpenFeedbackPage(bool with_diagnosis) = 0;
};

// The actions in force: the program's own unless a test set others.
FeedbackActions& TheFeedbackActions();
// Puts other actions in force (null: the program's own again); the caller keeps them alive.
void SetFeedbackActions(FeedbackActions* actions);
