#pragma once
// Process-wide flags of the server module, false at load and never cleared.

// A module record could not create its lock; process attach then fails.
extern bool initFailed;

// Set by DllInstall("user"): every later registration and unregistration in
// this process goes to the current user's keys instead of the machine's.
extern bool perUserRegistration;

// Set only while an unregistration runs whose class the other registry view
// (32- or 64-bit) still serves: the keys both views share stay for it.
extern bool keepSharedClassKeys;
