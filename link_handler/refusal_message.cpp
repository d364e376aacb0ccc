/*
 * Turns a LinkResult into the text of the warning window: outcomes tied to a game put a shortened,
 * quoted record name before the reason, and the others give a fixed sentence.
 */
#include "link_handler/refusal_message.h"

namespace {

// A record name comes from the link: shown in part at most, so no page can
// fill the window with text of its own.
constexpr std::size_t kShownNameChars = 40;

// Names up to kShownNameChars units appear whole inside curly quotes; a 45-unit name shows its
// first 40 units followed by an ellipsis inside the closing quote.
std::wstring game_named(const std::wstring& record) {
  if (record.size() <= kShownNameChars) return L"The game \u201C" + record + L"\u201D";
  return L"The game \u201C" + record.substr(0, kShownNameChars) + L"\u2026\u201D";
}

}  // namespace

const wchar_t kMessageTitle[] = L"Tessavo";

std::wstring refusal_message(const LinkResult& result) {
  const std::wstring game = game_named(result.record);
  // The game phrase is built for every outcome, even where it goes unused; kInternalError, and any
  // value the switch does not list, reach the general sentence at the end.
  switch (result.outcome) {
    case LinkOutcome::kStarted:
      return std::wstring();
    case LinkOutcome::kNotOneLink:
      return L"Nothing was started: the web page passed something other than one Tessavo link.";
    case LinkOutcome::kMalformed:
      return L"Nothing was started: the web page passed a link that is not a valid Tessavo link.";
    case LinkOutcome::kUnknownRecord:
      return game + L" is not installed on this computer, or its installation is incomplete.";
    case LinkOutcome::kLinksNotAllowed:
      return game + L" cannot be started from web links: its publisher has not allowed it.";
    case LinkOutcome::kSiteLocked:
      return game + L" starts only from its publisher's own web pages, not from a link.";
    case LinkOutcome::kArgumentRefused:
      return game + L" was not started: the link asked for a setting its publisher does not allow.";
    case LinkOutcome::kNotStarted:
      return game + L" could not be started.";
    case LinkOutcome::kInternalError:
      break;
  }
  return L"Nothing was started: Tessavo could not handle the link.";
}
