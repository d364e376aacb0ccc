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

' The default value of a registry key, or Null when the key is not there.
Function DefaultValue(key)
  On Error Resume Next
  DefaultValue = WScript.CreateObject("WScript.Shell").RegRead(key & "\")
  If Err.Number <> 0 Then DefaultValue = Null
  On Error GoTo 0
End Function

' The version-independent ProgID as Windows resolves it: by its own CLSID
' when it has one, else through CurVer. Some hosts (Wine's) do not follow
' CurVer; only for a ProgID without a class of its own, whose CurVer is
' right, does the client follow it itself, and it says so. Every other
' failure to create by this ProgID fails the run.
Function CreateIndependent()
  Dim ctl, current, own, code
  current = DefaultValue("HKCR\Tessavo1.TessavoCtrl\CurVer")
  own = DefaultValue("HKCR\Tessavo1.TessavoCtrl\CLSID")
  If IsNull(current) Then
    Check "CurVer of the version-independent ProgID", "(absent)", "Tessavo1.TessavoCtrl.1"
  Else
    Check "CurVer of the version-independent ProgID", current, "Tessavo1.TessavoCtrl.1"
  End If
  On Error Resume Next
  Set ctl = WScript.CreateObject("Tessavo1.TessavoCtrl")
  code = Err.Number
  On Error GoTo 0
  If code = 0 Then
    WScript.Echo "Tessavo1.TessavoCtrl: created by the host"
  ElseIf IsNull(own) And current = "Tessavo1.TessavoCtrl.1" Then
    WScript.Echo "Tessavo1.TessavoCtrl: the host does not follow CurVer; created through CurVer " & current
    Set ctl = WScript.CreateObject(current)
  Else
    Check "creation by Tessavo1.TessavoCtrl (error " & Hex(code) & ")", False, True
    Set ctl = Nothing
  End If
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
Dim byIndependent
Set byIndependent = CreateIndependent()
If Not byIndependent Is Nothing Then Exercise "Tessavo1.TessavoCtrl", byIndependent

byVersioned.argument = argument
Check "argument put/get", byVersioned.argument, argument
Check "Launch()", byVersioned.Launch(), CLng(1)

WScript.Echo "vbscript client: " & checks & " checks, " & failures & " failures"
WScript.Quit failures
