#include "platform/msgbox.h"

#include <windows.h>

#include <mutex>

namespace vxp {
namespace {
std::mutex handlerMutex;
MessageBoxHandler& handlerSlot() {
  static MessageBoxHandler handler;
  return handler;
}
}  // namespace

// A real message box, unless a handler has been installed (tests and hosts
// without a desktop install one).
int messageBox(const char* text, const char* caption) {
  MessageBoxHandler handler;
  {
    std::lock_guard lock(handlerMutex);
    handler = handlerSlot();
  }
  if (handler) return handler(text ? text : "", caption ? caption : "");
  return MessageBoxA(nullptr, text ? text : "", caption ? caption : "", MB_OK | MB_TASKMODAL);
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(handlerMutex);
  MessageBoxHandler old = std::move(handlerSlot());
  handlerSlot() = std::move(handler);
  return old;
}
}  // namespace vxp
