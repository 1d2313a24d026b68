#pragma once
#include <functional>
#include "platform/export.h"

namespace vxp {
// Message boxes go to a replaceable handler. Without one, Windows shows a real
// box; elsewhere there is no windowing system, and the text goes to stderr
// at once.
constexpr int kIdOk = 1;
using MessageBoxHandler = std::function<int(const char* text, const char* caption)>;

VXP_API int messageBox(const char* text, const char* caption);
VXP_API MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);
}  // namespace vxp
