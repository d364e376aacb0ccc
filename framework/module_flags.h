#pragma once
// Process-wide flags of the server module, false at load and never cleared.

// A module record could not create its lock; process attach then fails.
extern bool initFailed;
