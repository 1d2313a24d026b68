"""A host in Python that drives the control through ctypes alone, from the
binary layout in platform/automation/README.md: it asks the library for its
class factory, creates the control, finds members by name, puts and gets a
property and calls a method with a by-reference output.

Usage: python_host.py <libambrix.so> <libvxautomation.so>
"""
import ctypes as C
import sys

ambrix = C.CDLL(sys.argv[1])
runtime = C.CDLL(sys.argv[2])

HRESULT = C.c_int32


class GUID(C.Structure):
    _fields_ = [("Data1", C.c_uint32), ("Data2", C.c_uint16), ("Data3", C.c_uint16), ("Data4", C.c_ubyte * 8)]


def guid(text):
    h = text.strip("{}").replace("-", "")
    return GUID(int(h[0:8], 16), int(h[8:12], 16), int(h[12:16], 16),
                (C.c_ubyte * 8)(*bytes.fromhex(h[16:32])))


class VALUE(C.Union):
    _fields_ = [("lVal", C.c_int32), ("iVal", C.c_int16), ("bstrVal", C.c_void_p), ("byref", C.c_void_p),
                ("record", C.c_void_p * 2)]


class VARIANT(C.Structure):
    _fields_ = [("vt", C.c_uint16), ("r1", C.c_uint16), ("r2", C.c_uint16), ("r3", C.c_uint16), ("v", VALUE)]


class DISPPARAMS(C.Structure):
    _fields_ = [("rgvarg", C.POINTER(VARIANT)), ("rgdispidNamedArgs", C.POINTER(C.c_int32)),
                ("cArgs", C.c_uint32), ("cNamedArgs", C.c_uint32)]


class EXCEPINFO(C.Structure):
    _fields_ = [("wCode", C.c_uint16), ("wReserved", C.c_uint16), ("bstrSource", C.c_void_p),
                ("bstrDescription", C.c_void_p), ("bstrHelpFile", C.c_void_p), ("dwHelpContext", C.c_uint32),
                ("pvReserved", C.c_void_p), ("pfnDeferredFillIn", C.c_void_p), ("scode", C.c_int32)]


assert C.sizeof(VARIANT) == 24 and VARIANT.v.offset == 8

VT_EMPTY, VT_I2, VT_I4, VT_BSTR, VT_VARIANT, VT_BYREF = 0, 2, 3, 8, 12, 0x4000
DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT = 1, 2, 4
DISPID_PROPERTYPUT = -3
IID_NULL = GUID()
IID_IClassFactory = guid("{00000001-0000-0000-C000-000000000046}")
IID_IDispatch = guid("{00020400-0000-0000-C000-000000000046}")
CLSID_Ambrix = guid("{72369D59-257D-4DEC-BF99-2FEDD08C0CBB}")

runtime.SysAllocString.restype = C.c_void_p
runtime.SysAllocString.argtypes = [C.c_void_p]
runtime.SysFreeString.argtypes = [C.c_void_p]
runtime.SysStringLen.restype = C.c_uint32
runtime.SysStringLen.argtypes = [C.c_void_p]
runtime.VariantClear.argtypes = [C.POINTER(VARIANT)]
ambrix.DllGetClassObject.restype = HRESULT
ambrix.DllGetClassObject.argtypes = [C.POINTER(GUID), C.POINTER(GUID), C.POINTER(C.c_void_p)]
ambrix.DllCanUnloadNow.restype = HRESULT


def method(obj, slot, *argtypes):
    """The method in `slot` of the object's table (IUnknown 0-2, IDispatch 3-6, IClassFactory 3-4)."""
    table = C.cast(obj, C.POINTER(C.POINTER(C.c_void_p)))[0]
    fn = C.CFUNCTYPE(HRESULT, C.c_void_p, *argtypes)(table[slot])
    return lambda *args: fn(obj, *args)


def utf16(text):
    return C.create_string_buffer(text.encode("utf-16-le") + b"\0\0")


def bstr(text):
    return runtime.SysAllocString(utf16(text))


def text_of(b):
    if not b:
        return ""
    return C.string_at(b, 2 * runtime.SysStringLen(b)).decode("utf-16-le")


def release(obj):
    return method(obj, 2)()


def check(hr, what):
    if hr != 0:
        sys.exit("%s failed: 0x%08X" % (what, hr & 0xFFFFFFFF))


factory = C.c_void_p()
check(ambrix.DllGetClassObject(C.byref(CLSID_Ambrix), C.byref(IID_IClassFactory), C.byref(factory)),
      "DllGetClassObject")
control = C.c_void_p()
check(method(factory, 3, C.c_void_p, C.POINTER(GUID), C.POINTER(C.c_void_p))(None, C.byref(IID_IDispatch),
                                                                              C.byref(control)), "CreateInstance")
release(factory)

get_ids = method(control, 5, C.POINTER(GUID), C.POINTER(C.c_void_p), C.c_uint32, C.c_uint32, C.POINTER(C.c_int32))
invoke = method(control, 6, C.c_int32, C.POINTER(GUID), C.c_uint32, C.c_uint16, C.POINTER(DISPPARAMS),
                C.POINTER(VARIANT), C.POINTER(EXCEPINFO), C.POINTER(C.c_uint32))


def dispid(name):
    buffer = utf16(name)
    names = (C.c_void_p * 1)(C.cast(buffer, C.c_void_p))
    out = C.c_int32()
    check(get_ids(C.byref(IID_NULL), names, 1, 0, C.byref(out)), "GetIDsOfNames(%s)" % name)
    return out.value


vc, version = dispid("VC"), dispid("GetSDKVersion")
assert (vc, version) == (64, 18), (vc, version)

# Put and get a property.
value = VARIANT(vt=VT_BSTR)
value.v.bstrVal = bstr("Vendor \u00e9")
named = C.c_int32(DISPID_PROPERTYPUT)
check(invoke(vc, C.byref(IID_NULL), 0, DISPATCH_PROPERTYPUT, C.byref(DISPPARAMS(C.pointer(value), C.pointer(named), 1, 1)),
             None, None, None), "put VC")
runtime.VariantClear(C.byref(value))
result = VARIANT()
check(invoke(vc, C.byref(IID_NULL), 0, DISPATCH_PROPERTYGET, C.byref(DISPPARAMS(None, None, 0, 0)), C.byref(result),
             None, None), "get VC")
assert result.vt == VT_BSTR and text_of(result.v.bstrVal) == "Vendor \u00e9", text_of(result.v.bstrVal)
runtime.VariantClear(C.byref(result))

# GetSDKVersion(BSTR* SDKVersion, long Base): the output as a script host passes
# it, a reference to an empty variant; the arguments go last first.
out = VARIANT()
args = (VARIANT * 2)()
args[0].vt = VT_I4
args[0].v.lVal = 0
args[1].vt = VT_BYREF | VT_VARIANT
args[1].v.byref = C.cast(C.pointer(out), C.c_void_p)
excep = EXCEPINFO()
arg_err = C.c_uint32()
check(invoke(version, C.byref(IID_NULL), 0, DISPATCH_METHOD, C.byref(DISPPARAMS(args, None, 2, 0)), C.byref(result),
             C.byref(excep), C.byref(arg_err)), "GetSDKVersion")
assert result.vt == VT_I2, result.vt
assert out.vt == VT_BSTR, out.vt  # the empty variant now holds the text the control wrote
if result.v.iVal == 0:
    assert text_of(out.v.bstrVal) == "2.1.017", text_of(out.v.bstrVal)
else:
    assert result.v.iVal == -1, result.v.iVal
runtime.VariantClear(C.byref(out))

release(control)
assert ambrix.DllCanUnloadNow() == 0
print("python host: ok (GetSDKVersion answered %d)" % result.v.iVal)
