#pragma once
// The C++ runtime's per-thread record of the exceptions being raised and
// handled, kept by the library itself: the runtime's own keeper allocates
// it on a thread's first exception (so an exception raised when memory has
// run out ends the process) and leaves it behind when the library unloads.
// Ours takes records from a fixed table and needs no allocation.

// A thread leaves the process: its record goes back to the table.
void ReleaseThreadExceptionRecord() noexcept;
// The library unloads: no record is handed out any more.
void ReleaseAllExceptionRecords() noexcept;
