/*
 * Keeps one piece of error information per thread: a reference-counted ErrorInfo holding a source
 * and a description, stored in a thread-local slot. setErrorDescription builds such an object and
 * hands it to SetErrorInfo, which takes its own reference and releases whatever it replaces.
 * GetErrorInfo gives the slot's reference to the caller and empties the slot, so a second call
 * returns S_FALSE until new information is set.
 */
#include "platform/automation/errorinfo.h"

#include <atomic>
#include <new>
#include <string>

// {1CF2B120-547D-101B-8E65-08002B2BD119}
extern "C" const IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

namespace vxa {
namespace {

// Copies text into a newly allocated BSTR that the caller frees; a null out pointer gives
// E_POINTER, and a failed allocation gives E_OUTOFMEMORY.
HRESULT copyOut(const std::u16string& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

class ErrorInfo final : public IErrorInfo {
 public:
  ErrorInfo(std::u16string_view source, std::u16string_view description) : source_(source), description_(description) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Only IUnknown and IErrorInfo are answered. The out pointer was nulled first, so a refused
    // interface leaves null behind.
    if (riid != IID_IUnknown && riid != IID_IErrorInfo) return E_NOINTERFACE;
    *object = static_cast<IErrorInfo*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    // The count is read from the decrement's result rather than the member, because after the last
    // release the object no longer exists.
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
    if (guid == nullptr) return E_POINTER;
    *guid = GUID_NULL;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override { return copyOut(source_, source); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override { return copyOut(description_, description); }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* helpFile) override { return copyOut({}, helpFile); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* helpContext) override {
    if (helpContext == nullptr) return E_POINTER;
    *helpContext = 0;
    return S_OK;
  }

 private:
  // Starts at 1 for the creator, which releases that reference once SetErrorInfo holds its own.
  std::atomic<ULONG> references_{1};
  std::u16string source_;
  std::u16string description_;
};

// The thread's error information; the reference is released when replaced,
// taken, or when the thread ends.
struct Slot {
  IErrorInfo* info = nullptr;
  ~Slot() {
    if (info != nullptr) info->Release();
  }
};
// Each thread has its own slot, and its destructor releases any reference still held when the
// thread ends.
thread_local Slot slot;

}  // namespace

HRESULT setErrorDescription(std::u16string_view source, std::u16string_view description) {
  auto* info = new (std::nothrow) ErrorInfo(source, description);
  if (info == nullptr) return E_OUTOFMEMORY;
  SetErrorInfo(0, info);
  // SetErrorInfo added its own reference, so dropping the creation reference leaves the slot as
  // the only owner, with a count of 1.
  info->Release();
  return S_OK;
}

}  // namespace vxa

extern "C" {
HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
  // AddRef comes before the previous object is released, so setting the same object again never
  // drops its count to zero in between.
  if (info != nullptr) info->AddRef();
  IErrorInfo* previous = vxa::slot.info;
  vxa::slot.info = info;
  if (previous != nullptr) previous->Release();
  return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = vxa::slot.info;
  vxa::slot.info = nullptr;
  return *info != nullptr ? S_OK : S_FALSE;
}
}
