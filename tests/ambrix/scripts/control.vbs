' The control driven by VBScript through late binding (IDispatch), as a
' scripting host does it: creation by ProgID, properties, by-reference
' arguments, and automation errors seen as Err.Number/Err.Description.
' With arguments "port users records" it also connects to a simulated terminal
' on 127.0.0.1 and reads its clock, users and logs.
' The last line is "N passed, N failed"; a script that stops early prints none.
Option Explicit
Dim passed, failed
passed = 0
failed = 0

Sub Check(name, ok)
  If ok Then
    passed = passed + 1
  Else
    failed = failed + 1
    WScript.Echo "FAIL: " & name
  End If
End Sub

Dim c, r, text, y, mo, d, h, mi, s
Set c = CreateObject("AMBRIX.AmbrixCtrl.1")
Check "created by ProgID", IsObject(c)

' Properties: text and numbers, with the host's conversions on the way in.
c.VC = "Vendor Ltd"
Check "VC keeps its text", c.VC = "Vendor Ltd"
Check "VC is a String", TypeName(c.VC) = "String"
c.DN = 7
Check "DN keeps its number", c.DN = 7
Check "DN is a Long", TypeName(c.DN) = "Long"
c.CardNo = "4711"
Check "CardNo converts text to a number", c.CardNo = 4711
Check "SN starts empty", c.SN = ""

' By-reference arguments: the method writes into the script's variable.
text = "unchanged"
r = c.GetSDKVersion(text, 0)
Check "GetSDKVersion answers 0", r = 0
Check "the answer is an Integer", TypeName(r) = "Integer"
Check "GetSDKVersion fills its by-reference text", text = "2.1.017"

' Automation errors of the dispatch interface.
On Error Resume Next
r = c.GetSDKVersion(text)
Check "a missing argument is error 450", Err.Number = 450
Check "error 450 has a description", Len(Err.Description) > 0
Err.Clear
c.DN = "not a number"
Check "text that is no number is a type mismatch (13)", Err.Number = 13
Err.Clear
c.DN = 3000000000
Check "a number beyond a Long is an overflow (6)", Err.Number = 6
Err.Clear
c.NoSuchMember 1
Check "an unknown member is error 438", Err.Number = 438
Check "error 438 has a description", Len(Err.Description) > 0
Err.Clear
On Error GoTo 0
Check "DN kept its value through the failed puts", c.DN = 7

If WScript.Arguments.Count >= 3 Then
  Dim port, users, records, size, count, enroll, userName, password, privilege, enabled, verify, inout, work
  port = CLng(WScript.Arguments(0))
  users = CLng(WScript.Arguments(1))
  records = CLng(WScript.Arguments(2))
  Check "Connect_TCPIP answers 0", c.Connect_TCPIP("", 1, "127.0.0.1", port, 0) = 0
  Check "the vendor lands in VC", Len(c.VC) > 0 And c.VC <> "Vendor Ltd"
  Check "the serial number lands in SN", Len(Trim(c.SN)) > 0

  ' The clock, set and read back through six by-reference arguments.
  Check "SetDeviceTime answers 0", c.SetDeviceTime(2024, 5, 6, 7, 8, 9) = 0
  y = 0 : mo = 0 : d = 0 : h = 0 : mi = 0 : s = 0
  Check "GetDeviceTime answers 0", c.GetDeviceTime(y, mo, d, h, mi, s) = 0
  Check "the clock reads 2024-05-06 07:08:09", _
        y = 2024 And mo = 5 And d = 6 And h = 7 And mi = 8 And s = 9

  ' Users.
  size = 0
  Check "ReadAllUserInfo answers 0", c.ReadAllUserInfo(size) = 0
  Check "ReadAllUserInfo counts the users", size = users
  count = 0
  Do While c.GetAllUserInfo(enroll, userName, password, privilege, enabled) = 0
    count = count + 1
    If count > users Then Exit Do
  Loop
  Check "GetAllUserInfo hands out every user once", count = users
  Check "a user number is a Long", TypeName(enroll) = "Long"

  ' Attendance logs.
  size = 0
  Check "ReadGeneralLog answers 0", c.ReadGeneralLog(size) = 0
  Check "ReadGeneralLog counts the records", size = records
  count = 0
  Do While c.GetGeneralLog(enroll, y, mo, d, h, mi, s, verify, inout, work) = 0
    count = count + 1
    If count > records Then Exit Do
  Loop
  Check "GetGeneralLog hands out every record once", count = records

  Check "Disconnect answers 0", c.Disconnect() = 0
  Check "after Disconnect the device methods answer -1", c.GetDeviceTime(y, mo, d, h, mi, s) = -1
End If

Set c = Nothing
WScript.Echo passed & " passed, " & failed & " failed"
