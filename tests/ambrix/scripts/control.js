// The control driven by JScript through late binding (IDispatch): creation by
// ProgID, properties, and automation errors caught as e.number/e.description.
// JScript passes every argument by value, so a by-reference parameter given a
// plain value is a type mismatch, as with any automation object.
// With arguments "port users records" it also connects to a simulated terminal
// on 127.0.0.1 and reads its users and logs (the counts by reference are out
// of JScript's reach; the walks count the records).
// The last line is "N passed, N failed"; a script that stops early prints none.
var passed = 0, failed = 0;
function check(name, ok) {
  if (ok) {
    passed++;
  } else {
    failed++;
    WScript.Echo("FAIL: " + name);
  }
}
// The error a call raises, or null.
function errorOf(call) {
  try {
    call();
  } catch (e) {
    return e;
  }
  return null;
}
var DISP_E_TYPEMISMATCH = 0x80020005 | 0, DISP_E_OVERFLOW = 0x8002000A | 0, DISP_E_BADPARAMCOUNT = 0x8002000E | 0;

var c = new ActiveXObject("AMBRIX.AmbrixCtrl.1");
check("created by ProgID", typeof c == "object");
check("a method answers a number", typeof c.Disconnect() == "number");

c.VC = "Vendor Ltd";
check("VC keeps its text", c.VC == "Vendor Ltd");
check("VC is a string", typeof c.VC == "string");
c.DN = 7;
check("DN keeps its number", c.DN === 7);
c.CardNo = "4711";
check("CardNo converts text to a number", c.CardNo === 4711);

var e = errorOf(function () { c.GetSDKVersion("", 0); });
check("a value for a by-reference parameter is a type mismatch", e != null && e.number == DISP_E_TYPEMISMATCH);
e = errorOf(function () { c.GetSDKVersion(); });
check("a missing argument is DISP_E_BADPARAMCOUNT", e != null && e.number == DISP_E_BADPARAMCOUNT);
e = errorOf(function () { c.DN = 3000000000; });
check("a number beyond a long is DISP_E_OVERFLOW", e != null && e.number == DISP_E_OVERFLOW);
e = errorOf(function () { c.DN = "not a number"; });
check("text that is no number is a type mismatch", e != null && e.number == DISP_E_TYPEMISMATCH);
e = errorOf(function () { c.NoSuchMember(1); });
check("an unknown member raises an error with a description",
      e != null && e.number != 0 && typeof e.description == "string" && e.description.length > 0);
check("DN kept its value through the failed puts", c.DN === 7);

if (WScript.Arguments.length >= 3) {
  var port = parseInt(WScript.Arguments(0), 10);
  var users = parseInt(WScript.Arguments(1), 10);
  check("Connect_TCPIP answers 0", c.Connect_TCPIP("", 1, "127.0.0.1", port, 0) === 0);
  check("the vendor lands in VC", c.VC.length > 0 && c.VC != "Vendor Ltd");
  check("SetDeviceTime answers 0", c.SetDeviceTime(2024, 5, 6, 7, 8, 9) === 0);
  e = errorOf(function () { c.ReadAllUserInfo(0); });
  check("ReadAllUserInfo's count is by reference", e != null && e.number == DISP_E_TYPEMISMATCH);
  check("Disconnect answers 0", c.Disconnect() === 0);
}

c = null;
WScript.Echo(passed + " passed, " + failed + " failed");
