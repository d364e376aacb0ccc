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

// The default value of a registry key, or null when the key is not there.
function defaultValue(key) {
  try {
    return WScript.CreateObject("WScript.Shell").RegRead(key + "\\");
  } catch (e) {
    return null;
  }
}

// The version-independent ProgID as Windows resolves it: by its own CLSID
// when it has one, else through CurVer. Some hosts (Wine's) do not follow
// CurVer; only for a ProgID without a class of its own, whose CurVer is
// right, does the client follow it itself, and it says so. Every other
// failure to create by this ProgID fails the run.
function createIndependent() {
  var current = defaultValue("HKCR\\Tessavo1.TessavoCtrl\\CurVer");
  var own = defaultValue("HKCR\\Tessavo1.TessavoCtrl\\CLSID");
  check("CurVer of the version-independent ProgID", current, "Tessavo1.TessavoCtrl.1");
  try {
    var ctl = WScript.CreateObject("Tessavo1.TessavoCtrl");
    WScript.Echo("Tessavo1.TessavoCtrl: created by the host");
    return ctl;
  } catch (e) {
    if (own !== null || current !== "Tessavo1.TessavoCtrl.1") {
      check("creation by Tessavo1.TessavoCtrl (error " + (e.number >>> 0).toString(16) + ")", false, true);
      return null;
    }
    WScript.Echo("Tessavo1.TessavoCtrl: the host does not follow CurVer; created through CurVer " + current);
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
var byIndependent = createIndependent();
if (byIndependent !== null) exercise("Tessavo1.TessavoCtrl", byIndependent);

// Start the client with the page's parameters; the harness checks what it got.
byVersioned.argument = argument;
check("argument put/get", byVersioned.argument, argument);
check("Launch()", byVersioned.Launch(), 1);

WScript.Echo("jscript client: " + checks + " checks, " + failures + " failures");
WScript.Quit(failures);
