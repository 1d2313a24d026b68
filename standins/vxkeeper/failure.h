#pragma once
// A failure inside the component: an error status and its description, which
// the caller finds through the thread's error information.
#include "platform/automation/automation.h"

namespace vxkeeper {

struct Failure {
  HRESULT code;
  const char* description;
};

// Leaves the description as the thread's error information (source "IVxDev")
// and gives the status back.
HRESULT report(const Failure& failure);

}  // namespace vxkeeper
