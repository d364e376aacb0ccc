#pragma once
// Reads what the sample client (QuendalorClient.exe, from examples/) reported
// about its own start: the parameters it was given and the directory it
// started in.
#include <filesystem>
#include <string>

namespace testing_support {

struct Started {
  std::wstring parameters;
  std::filesystem::path directory;
};

// Waits up to 30 seconds for the client's report in `dir`; false when none came.
bool wait_for_client(const std::filesystem::path& dir, Started& started);

// Removes the client's report from `dir`, so that the next wait sees only a
// later start; true when no report is left (waits a while for a client that
// still holds it open).
bool clear_client_report(const std::filesystem::path& dir);

}  // namespace testing_support
