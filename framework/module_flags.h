#pragma once
// Process-wide flags of the server module, false at load and never cleared.

// A module record could not create its lock; process attach then fails.
extern bool initFailed;

// Set by DllInstall("user"): every later registration and unregistration in
// this process goes to the current user's keys instead of the machine's.
extern bool perUserRegistration;
