// Error information through the system's error objects.
#include "platform/automation/errorinfo.h"

namespace vxa {
HRESULT setErrorDescription(OleStringView source, OleStringView description) {
  ICreateErrorInfo* created = nullptr;
  HRESULT hr = CreateErrorInfo(&created);
  if (FAILED(hr)) return hr;
  const OleString sourceText(source), descriptionText(description);  // terminated copies
  created->SetSource(const_cast<LPOLESTR>(sourceText.c_str()));
  created->SetDescription(const_cast<LPOLESTR>(descriptionText.c_str()));
  IErrorInfo* info = nullptr;
  hr = created->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  // Once IErrorInfo is obtained, the creation interface is no longer needed; the queried reference
  // keeps the object alive.
  created->Release();
  if (FAILED(hr)) return hr;
  SetErrorInfo(0, info);
  // SetErrorInfo holds its own reference, so the local one is dropped.
  info->Release();
  return S_OK;
}
}  // namespace vxa
