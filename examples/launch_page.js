// What a page's script does with the Tessavo control, step by step:
// select an install record, read its versions, check the client, set the
// client's parameters and start it. Each step prints its result.
//
// usage: cscript //nologo launch_page.js RECORD CLIENT_FILE ARGUMENT
//
// In a page the control comes from an <object> element; here the script
// host creates it by its ProgID.
var args = WScript.Arguments;
if (args.length != 3) {
  WScript.Echo("usage: launch_page.js RECORD CLIENT_FILE ARGUMENT");
  WScript.Quit(2);
}
var record = args(0), clientFile = args(1), argument = args(2);

function step(text, value) {
  WScript.Echo(text + " -> " + value);
  return value;
}

var launcher = WScript.CreateObject("Tessavo1.TessavoCtrl.1");
var ok = true;

ok = step('Init("' + record + '")', launcher.Init(record)) == 1 && ok;
step('GetVersion("") (installed version)', launcher.GetVersion(""));
step('GetVersion("' + clientFile + '") (client file version)', launcher.GetVersion(clientFile));
ok = step('FileExist("' + clientFile + '")', launcher.FileExist(clientFile)) == 1 && ok;
launcher.argument = argument;
step("argument", launcher.argument);
ok = step("Launch()", launcher.Launch()) == 1 && ok;

WScript.Echo(ok ? "page script: all steps succeeded" : "page script: a step failed");
WScript.Quit(ok ? 0 : 1);
