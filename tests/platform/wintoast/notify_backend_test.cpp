// The desktop's toast back-end where there is no desktop: no session bus, no toast.
#include "platform/wintoast/notify_backend.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

TEST(NotifyBackend, WithoutASessionBusItDoesNotInitialiseAndShowsNothing) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  WinToastLib::NotifyBackend backend;
  EXPECT_FALSE(backend.Initialize(u"沃岚星匣安装器", u"沃岚星匣安装器"));
  WinToastLib::WinToastTemplate toast(2);
  toast.setTextField(u"line", WinToastLib::WinToastTemplate::TextField::kFirstLine);
  EXPECT_FALSE(backend.Show(u"沃岚星匣安装器", toast));
}

}  // namespace
