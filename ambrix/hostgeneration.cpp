#include "ambrix/hostgeneration.h"

#include <sys/utsname.h>

namespace ambrix {
// Other systems are not in the table; on a POSIX system that names itself
// (uname) the control answers 9, the newest generation the table knows, so
// that a connect proceeds.
int hostGeneration() {
  utsname name{};
  return uname(&name) == 0 ? 9 : 0;
}
}  // namespace ambrix
