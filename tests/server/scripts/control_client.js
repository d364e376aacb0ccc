// Drives the registered control from JScript the way a page does, by both
// ProgIDs, and checks every property and method.
// usage: cscript //nologo control_client.js RECORD CLIENT VERSION FILE_VERSION ARGUMENT
// Ends with one summary line; the exit code is the number of failed checks.
var args = WScript.Arguments;
var record = args(0), client = args(1), recordVersion = args(2), fileVersion = args(3), argument = args(4);
var failures = 0, checks = 0;
WScript.Echo("architecture: " +
             WScript.CreateObject("WScript.Shell").ExpandEnvironmentStrings("%PROCESSOR_ARCHITECTURE%"));

function check(what, actual, expected) {
  checks++;
  if (actual !== expected) {
    failures++;
    WScript.Echo("FAIL " + what + ": got [" + actual + "], expected [" + expected + "]");
  }
}

// Windows resolves the version-independent ProgID through its CurVer key;
// a host that does not is helped by following CurVer here.
function createIndependent() {
  try {
    return WScript.CreateObject("Tessavo1.TessavoCtrl");
  } catch (e) {
    var shell = WScript.CreateObject("WScript.Shell");
    var current = shell.RegRead("HKCR\\Tessavo1.TessavoCtrl\\CurVer\\");
    check("CurVer of the version-independent ProgID", current, "Tessavo1.TessavoCtrl.1");
    return WScript.CreateObject(current);
  }
}

function exercise(name, ctl) {
  // A fresh object.
  check(name + " argMode", ctl.argMode, "");
  check(name + " argName", ctl.argName, "");
  check(name + " argument", ctl.argument, "");
  check(name + " GetVersion('') before Init", ctl.GetVersion(""), "No Version");

  // Properties store and return; only argument has an effect.
  ctl.argMode = "x";
  ctl.argName = "player";
  check(name + " argMode put/get", ctl.argMode, "x");
  check(name + " argName put/get", ctl.argName, "player");

  // Refusals change nothing and come back as values.
  check(name + " Init('a..b')", ctl.Init("a..b"), 0);
  check(name + " Init('/')", ctl.Init("/"), 0);
  check(name + " Init(missing record)", ctl.Init(record + "-missing"), 0);

  check(name + " Init(record)", ctl.Init(record), 1);
  check(name + " Init(record + '/')", ctl.Init(record + "/"), 1);
  check(name + " GetVersion('')", ctl.GetVersion(""), recordVersion);
  check(name + " GetVersion(client)", ctl.GetVersion(client), fileVersion);
  check(name + " FileExist(client)", ctl.FileExist(client), 1);
  check(name + " FileExist('')", ctl.FileExist(""), 1);
  check(name + " FileExist(missing)", ctl.FileExist("missing.exe"), 0);
  check(name + " FileExist('..\\\\x')", ctl.FileExist("..\\x"), 0);
  check(name + " FileExist('\\\\')", ctl.FileExist("\\"), 0);
  check(name + " GetVersion('x..y')", ctl.GetVersion("x..y"), "");
  check(name + " GetVersion('/')", ctl.GetVersion("/"), "");
  check(name + " GetVersion(missing)", ctl.GetVersion("missing.exe"), "");
}

var byVersioned = WScript.CreateObject("Tessavo1.TessavoCtrl.1");
exercise("Tessavo1.TessavoCtrl.1", byVersioned);
exercise("Tessavo1.TessavoCtrl", createIndependent());

// Start the client with the page's parameters; the harness checks what it got.
byVersioned.argument = argument;
check("argument put/get", byVersioned.argument, argument);
check("Launch()", byVersioned.Launch(), 1);

WScript.Echo("jscript client: " + checks + " checks, " + failures + " failures");
WScript.Quit(failures);
