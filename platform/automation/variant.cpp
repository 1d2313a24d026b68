// Variants: initialising, clearing, copying and converting between the kinds
// the control family uses.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/automation/runtime.h"

namespace {
// The value a variant carries, with one level of VT_BYREF (and a by-reference
// VARIANT) followed.
const VARIANT* followed(const VARIANT* v, VARIANT& scratch) {
  // A by-reference VARIANT is followed recursively; a null pointer at any level gives nullptr.
  if (v->vt == (VT_BYREF | VT_VARIANT)) return v->pvarVal != nullptr ? followed(v->pvarVal, scratch) : nullptr;
  if ((v->vt & VT_BYREF) == 0) return v;
  if (v->byref == nullptr) return nullptr;
  VariantInit(&scratch);
  // Other by-reference values are copied into scratch, so the returned pointer may point at
  // scratch and is valid only while scratch lives.
  scratch.vt = v->vt & ~VT_BYREF;
  switch (scratch.vt) {
    case VT_I2: scratch.iVal = *v->piVal; break;
    case VT_I4: scratch.lVal = *v->plVal; break;
    case VT_R8: scratch.dblVal = *v->pdblVal; break;
    case VT_BOOL: scratch.boolVal = *v->pboolVal; break;
    // The BSTR stays owned by the referenced variable, so scratch must never be cleared.
    case VT_BSTR: scratch.bstrVal = *v->pbstrVal; break;  // borrowed, not freed
    default: return nullptr;
  }
  return &scratch;
}

bool toDouble(const VARIANT& v, double* out) {
  switch (v.vt) {
    // Empty reads as 0 and true as -1, the automation convention for VARIANT_TRUE.
    case VT_EMPTY: *out = 0; return true;
    case VT_I2: *out = v.iVal; return true;
    case VT_I4: *out = v.lVal; return true;
    case VT_R8: *out = v.dblVal; return true;
    case VT_BOOL: *out = v.boolVal != 0 ? -1 : 0; return true;
    case VT_BSTR: {
      const std::string text = vxa::toUtf8(v.bstrVal);
      if (text.empty()) return false;
      char* end = nullptr;
      // strtod skips leading whitespace and trailing spaces are allowed: "12.5  " gives 12.5,
      // while "12abc", "inf" and "" are refused.
      const double d = std::strtod(text.c_str(), &end);
      while (end != nullptr && *end == ' ') ++end;
      if (end == nullptr || *end != '\0' || !std::isfinite(d)) return false;
      *out = d;
      return true;
    }
    default: return false;
  }
}

// Rounds half to even, as automation conversions do.
HRESULT integral(double d, double low, double high, double* out) {
  // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4;
  // 32767.5 rounds to 32768 and overflows VT_I2.
  const double r = std::nearbyint(d);
  if (!(r >= low && r <= high)) return DISP_E_OVERFLOW;
  *out = r;
  return S_OK;
}
}  // namespace

extern "C" {
void VariantInit(VARIANTARG* v) {
  if (v == nullptr) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->brecVal.pvRecord = nullptr;
  v->brecVal.pRecInfo = nullptr;
}

HRESULT VariantClear(VARIANTARG* v) {
  if (v == nullptr) return E_INVALIDARG;
  // A by-reference variant owns nothing, so only direct strings and interfaces are freed.
  if ((v->vt & VT_BYREF) == 0) {
    switch (v->vt) {
      case VT_BSTR: SysFreeString(v->bstrVal); break;
      case VT_DISPATCH:
      case VT_UNKNOWN:
        if (v->punkVal != nullptr) v->punkVal->Release();
        break;
      default: break;
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source) {
  if (dest == nullptr || source == nullptr) return E_INVALIDARG;
  // Returning early keeps the source from being cleared before it is copied.
  if (dest == source) return S_OK;
  // The copy is completed before dest is cleared, so a failed string allocation leaves dest as it
  // was; other types are copied bit for bit.
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if ((source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) && source->punkVal != nullptr) {
    source->punkVal->AddRef();
  }
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

// The flags argument is ignored; dest is only written after the whole result is built, so any
// error leaves it untouched and dest may be the source itself.
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, USHORT, VARTYPE kind) {
  if (dest == nullptr || source == nullptr) return E_INVALIDARG;
  VARIANT scratch;
  const VARIANT* from = followed(source, scratch);
  if (from == nullptr) return DISP_E_BADVARTYPE;
  VARIANT result;
  VariantInit(&result);
  result.vt = kind;
  if (from->vt == kind) {
    // Same type: a deep copy, a borrowed string included.
    HRESULT hr = VariantCopy(&result, from);
    if (FAILED(hr)) return hr;
  } else if (kind == VT_BSTR) {
    std::string text;
    switch (from->vt) {
      // Empty gives a zero-length string.
      case VT_EMPTY: break;
      case VT_I2: text = std::to_string(from->iVal); break;
      case VT_I4: text = std::to_string(from->lVal); break;
      case VT_BOOL: text = from->boolVal != 0 ? "True" : "False"; break;
      case VT_R8: {
        char buffer[40];
        // Fifteen significant digits: 0.1 gives "0.1", 1e20 gives "1e+20".
        std::snprintf(buffer, sizeof buffer, "%.15g", from->dblVal);
        text = buffer;
        break;
      }
      default: return DISP_E_TYPEMISMATCH;
    }
    const std::u16string wide = vxa::fromUtf8(text);
    result.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (result.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else {
    double d = 0;
    // Every other target goes through a double, so the string "3.5" converted to VT_I2 gives 4.
    if (!toDouble(*from, &d)) return DISP_E_TYPEMISMATCH;
    HRESULT hr = S_OK;
    switch (kind) {
      case VT_I2:
        hr = integral(d, -32768.0, 32767.0, &d);
        result.iVal = static_cast<SHORT>(d);
        break;
      case VT_I4:
        hr = integral(d, -2147483648.0, 2147483647.0, &d);
        result.lVal = static_cast<LONG>(d);
        break;
      case VT_R8: result.dblVal = d; break;
      // Any nonzero value, -1 or 0.5 alike, becomes VARIANT_TRUE.
      case VT_BOOL: result.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
      default: return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) return hr;
  }
  VariantClear(dest);
  *dest = result;
  return S_OK;
}
}
