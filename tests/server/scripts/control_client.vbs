' Drives the registered control from VBScript the way a page does, by both
' ProgIDs, and checks every property and method.
' usage: cscript //nologo control_client.vbs RECORD CLIENT VERSION FILE_VERSION ARGUMENT
' Ends with one summary line; the exit code is the number of failed checks.
Option Explicit

Dim record, client, recordVersion, fileVersion, argument
record = WScript.Arguments(0)
client = WScript.Arguments(1)
recordVersion = WScript.Arguments(2)
fileVersion = WScript.Arguments(3)
argument = WScript.Arguments(4)

WScript.Echo "architecture: " & _
  WScript.CreateObject("WScript.Shell").ExpandEnvironmentStrings("%PROCESSOR_ARCHITECTURE%")

Dim failures, checks
failures = 0
checks = 0

Sub Check(what, actual, expected)
  checks = checks + 1
  If TypeName(actual) <> TypeName(expected) Or actual <> expected Then
    failures = failures + 1
    WScript.Echo "FAIL " & what & ": got [" & actual & "] (" & TypeName(actual) & "), expected [" & expected & "]"
  End If
End Sub

' Windows resolves the version-independent ProgID through its CurVer key;
' a host that does not is helped by following CurVer here.
Function CreateIndependent()
  Dim ctl, shell, current
  On Error Resume Next
  Set ctl = WScript.CreateObject("Tessavo1.TessavoCtrl")
  If Err.Number <> 0 Then
    Err.Clear
    On Error GoTo 0
    Set shell = WScript.CreateObject("WScript.Shell")
    current = shell.RegRead("HKCR\Tessavo1.TessavoCtrl\CurVer\")
    Check "CurVer of the version-independent ProgID", current, "Tessavo1.TessavoCtrl.1"
    Set ctl = WScript.CreateObject(current)
  End If
  On Error GoTo 0
  Set CreateIndependent = ctl
End Function

Sub Exercise(name, ctl)
  Check name & " argMode", ctl.argMode, ""
  Check name & " GetVersion('') before Init", ctl.GetVersion(""), "No Version"
  ctl.argName = "player"
  Check name & " argName put/get", ctl.argName, "player"
  Check name & " Init('..')", ctl.Init(".."), CLng(0)
  Check name & " Init('\')", ctl.Init("\"), CLng(0)
  Check name & " Init(record)", ctl.Init(record), CLng(1)
  Check name & " GetVersion('')", ctl.GetVersion(""), recordVersion
  Check name & " GetVersion(client)", ctl.GetVersion(client), fileVersion
  Check name & " FileExist(client)", ctl.FileExist(client), CLng(1)
  Check name & " FileExist('sub/../x')", ctl.FileExist("sub/../x"), CLng(0)
  Check name & " FileExist('/')", ctl.FileExist("/"), CLng(0)
  Check name & " GetVersion('\')", ctl.GetVersion("\"), ""
End Sub

Dim byVersioned
Set byVersioned = WScript.CreateObject("Tessavo1.TessavoCtrl.1")
Exercise "Tessavo1.TessavoCtrl.1", byVersioned
Exercise "Tessavo1.TessavoCtrl", CreateIndependent()

byVersioned.argument = argument
Check "argument put/get", byVersioned.argument, argument
Check "Launch()", byVersioned.Launch(), CLng(1)

WScript.Echo "vbscript client: " & checks & " checks, " & failures & " failures"
WScript.Quit failures
