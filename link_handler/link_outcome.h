#pragma once
// What became of one link; the value is the handler's exit code.
#include <string>

enum class LinkOutcome : int {
  kStarted = 0,
  kNotOneLink = 1,       // the command line did not hold exactly one link
  kMalformed = 2,        // not a Tessavo link, or one written wrongly
  kUnknownRecord = 3,    // no such game is installed, or its record is incomplete
  kLinksNotAllowed = 4,  // the record does not consent to links
  kSiteLocked = 5,       // the record starts only from its publisher's pages
  kArgumentRefused = 6,  // the record does not list the link's argument
  kNotStarted = 7,       // the launcher refused or failed to start the game
  kInternalError = 8,    // out of memory or another failure of the handler itself
};

struct LinkResult {
  LinkOutcome outcome = LinkOutcome::kInternalError;
  std::wstring record;  // the record the link named; "" when none could be read
};
