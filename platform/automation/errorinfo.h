#pragma once
// Error information: what an object that fails a call leaves for its caller
// on the calling thread (a source and a description beside the status).
//
// An object sets it just before it returns an error status; the caller takes
// it right after the call (taking it clears it). Each thread has its own.
#include <string_view>

#include "platform/automation/runtime.h"

#if !defined(_WIN32)  // the system declares these on Windows
extern "C" VXA_API const IID IID_IErrorInfo;

struct IErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* helpContext) = 0;
};

extern "C" {
// Replaces the thread's error information (null clears it); `reserved` is 0.
VXA_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands the thread's error information over (the caller releases it) and
// clears it; S_FALSE with null when there is none.
VXA_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
}
#endif

namespace vxa {
// Sets the thread's error information to a source and a description.
VXA_API HRESULT setErrorDescription(OleStringView source, OleStringView description);
}  // namespace vxa
