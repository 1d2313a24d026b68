// The meanings of the results and opening errors, as one table that the tool
// and every other caller print.
#include "platform/export.h"
#include "vxsdk.h"

// Maps a result code to a fixed English text, and any code not listed gives "unknown result". The
// text is a string literal, so the pointer stays valid for the whole program and must not be freed
// or written to.
VX_EXPORT const char* VX_ResultText(int result) {
  switch (result) {
    case VX_OK: return "success";
    case VX_NONE: return "nothing to hand out";
    case VX_ERR_NULL: return "null handle or argument";
    case VX_ERR_EXCHANGE: return "the exchange failed or the terminal refused";
    case VX_ERR_TEMPLATE: return "the template was rejected before sending";
    case VX_ERR_REFUSED_1: return "the terminal refused (reason 1) or no memory";
    case VX_ERR_REFUSED_4: return "the terminal refused (reason 4) or no memory";
    case VX_ERR_NUMBER: return "user number out of range or none free";
    case VX_ERR_UNSUPPORTED: return "not supported by the terminal, batch full or no memory";
    case VX_ERR_ARGUMENT: return "bad argument, file or input";
    default: return "unknown result";
  }
}

// Turns an opening error into text. Two pairs of codes share a text: VX_OPEN_STARTING with
// VX_OPEN_NO_READER, and VX_OPEN_NO_CONNECT with VX_OPEN_NO_ANSWER. A caller that prints only the
// text cannot tell the codes in each pair apart.
VX_EXPORT const char* VX_OpenErrorText(int error) {
  switch (error) {
    // Even for VX_OPEN_OK the text tells the caller that a null handle next to this code came from
    // a firmware version read that failed.
    case VX_OPEN_OK: return "the engine opened; a null handle then means the firmware version could not be read";
    case VX_OPEN_NO_FUNCTIONS: return "the transport library lacks its functions";
    case VX_OPEN_NO_LINK: return "the link could not be opened (host name not resolved, or no serial line configured?)";
    case VX_OPEN_STARTING:
    case VX_OPEN_NO_READER: return "the engine's reader could not be started";
    case VX_OPEN_NO_CONNECT:
    case VX_OPEN_NO_ANSWER: return "the terminal did not answer the connection request";
    case VX_OPEN_KEY_REFUSED: return "the terminal refused the communication key";
    case VX_OPEN_DIAL_FAILED: return "dialling failed";
    default: return "the connection could not be opened";
  }
}
