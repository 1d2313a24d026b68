/*
 * Converts the failure's UTF-8 description to automation text, records it as error information,
 * and returns its code.
 */
#include "failure.h"

#include "platform/automation/errorinfo.h"
#include "platform/automation/runtime.h"

namespace vxkeeper {

HRESULT report(const Failure& failure) {
  vxa::setErrorDescription(OLESTR("IVxDev"), vxa::fromUtf8(failure.description));
  return failure.code;
}

}  // namespace vxkeeper
