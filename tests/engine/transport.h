/*
 * Loads comms.dll once per instance and looks up each EMBUDP entry point by its exported name.
 * Members are initialised in declaration order, so lib must stay first. When the load fails, every
 * pointer is null, so callers check lib and each function before use.
 */
#pragma once
// The UDP transport's functions, from comms.dll loaded by name as the engine loads it.
#include <memory>

#include "embudp.h"
#include "platform/dynload.h"

namespace enginetest {
struct Transport {
  std::unique_ptr<vxp::Library> lib = vxp::Library::load("comms.dll", nullptr);
  EMBUDP_INIT_FN init = fn<EMBUDP_INIT_FN>("EMBUDP_INIT");
  EMBUDP_CLOSE_FN close = fn<EMBUDP_CLOSE_FN>("EMBUDP_CLOSE");
  EMBUDP_SEND_FN send = fn<EMBUDP_SEND_FN>("EMBUDP_SEND");
  EMBUDP_READ_FN read = fn<EMBUDP_READ_FN>("EMBUDP_READ");
  EMBUDP_TERMINALREAD_FN terminalRead = fn<EMBUDP_TERMINALREAD_FN>("EMBUDP_TERMINALREAD");
  EMBUDP_PREREAD_FN preRead = fn<EMBUDP_PREREAD_FN>("EMBUDP_PREREAD");
  EMBUDP_SENDBROADCAST_FN broadcast = fn<EMBUDP_SENDBROADCAST_FN>("EMBUDP_SendBroadCast");

  template <class F>
  F fn(const char* name) {
    return lib ? reinterpret_cast<F>(lib->symbol(name)) : nullptr;
  }
};
}  // namespace enginetest
