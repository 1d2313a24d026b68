/*
 * Sends message boxes to a process-wide replaceable handler kept in a function-local static behind
 * a mutex. With no handler, Windows shows a task-modal box and other systems print "[caption]
 * text" to stderr and return kIdOk. Null text or caption become empty strings.
 */
#include "platform/msgbox.h"

#include <cstdio>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vxp {
namespace {
std::mutex handlerMutex;
MessageBoxHandler& handlerSlot() {
  static MessageBoxHandler handler;
  return handler;
}
}  // namespace

int messageBox(const char* text, const char* caption) {
  MessageBoxHandler handler;
  {
    std::lock_guard lock(handlerMutex);
    // The handler is copied under the lock and called outside it, so it may call
    // setMessageBoxHandler itself without deadlocking.
    handler = handlerSlot();
  }
  if (handler) return handler(text ? text : "", caption ? caption : "");
#if defined(_WIN32)
  // A real box on Windows, where there is a desktop to show it on.
  return MessageBoxA(nullptr, text ? text : "", caption ? caption : "", MB_OK | MB_TASKMODAL);
#else
  std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
  return kIdOk;
#endif
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(handlerMutex);
  // Returns the previous handler so a caller can restore it later.
  MessageBoxHandler old = std::move(handlerSlot());
  handlerSlot() = std::move(handler);
  return old;
}
}  // namespace vxp
