// logind's idle inhibitor over the system bus.
#pragma once

#include "platform/services.h"

namespace platform::gtk {

class DbusLogindInhibitor : public IdleInhibitor {
 public:
  // `who` and `why` are what logind lists for the inhibitor.
  DbusLogindInhibitor(const char* who, const char* why) : who_(who), why_(why) {}
  Status inhibit() override;

 private:
  const char* who_;
  const char* why_;
};

}  // namespace platform::gtk
