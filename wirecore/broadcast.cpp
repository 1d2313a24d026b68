// The broadcast text command: one datagram to every terminal on the local
// network through the UDP transport's broadcast function, without an engine.
// The transport is loaded for this one call and unloaded before returning.
#include <cstdio>
#include <memory>

#include "embudp.h"
#include "platform/dynload.h"
#include "platform/export.h"
#include "platform/msgbox.h"
#include "wirecore.h"

VX_EXPORT int SENDBROADCASTDATA(intptr_t /*ignored*/, const char* text) {
  const std::unique_ptr<vxp::Library> comms =
      vxp::Library::load("comms.dll", reinterpret_cast<const void*>(&SENDBROADCASTDATA));
  if (!comms) return -1;
  const auto broadcast = reinterpret_cast<EMBUDP_SENDBROADCAST_FN>(comms->symbol("EMBUDP_SendBroadCast"));
  if (broadcast == nullptr) return -1;
  const int result = broadcast(text != nullptr ? text : "");
  char message[16];
  std::snprintf(message, sizeof message, "%d", result);
  vxp::messageBox(message, "SENDBROADCASTDATA");
  return result;
}
