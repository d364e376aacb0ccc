/*
 * Turns the handler's command line into a LinkResult. One link is taken from the line, read into a
 * record and an argument, and checked against the record's consent. Only then does the launcher
 * initialise and start the record. Each failure stops at the first stage that refuses and is named
 * in the outcome; handle_link turns any exception into kInternalError.
 */
#include "link_handler/handle_link.h"

#include <windows.h>

#include "launcher/launcher_impl.h"
#include "launcher/link_address.h"
#include "launcher/link_consent.h"
#include "launcher/site_lock.h"
#include "link_handler/command_line.h"

namespace {

// Consent and the launcher both read this view, so they judge the same keys.
constexpr REGSAM kRecordView = KEY_WOW64_32KEY;

// A link comes from a page whose address nobody tells us, so a record
// locked to its publisher's sites cannot be judged: it is refused.
Placement unknown_page() {
  Placement placement;
  placement.kind = Placement::Kind::kNoAddress;
  return placement;
}

LinkResult judge(const wchar_t* command_line) {
  LinkResult result;
  std::wstring link;
  if (!single_link(command_line, link)) {
    result.outcome = LinkOutcome::kNotOneLink;
    return result;
  }
  LinkRequest request;
  if (read_link(link, request) != LinkFault::kNone) {
    result.outcome = LinkOutcome::kMalformed;
    return result;
  }
  // The record is reported even when a later stage refuses it.
  result.record = request.record;

  const LinkConsent consent = read_link_consent(request.record, kRecordView);
  if (!consent.record_found) {
    result.outcome = LinkOutcome::kUnknownRecord;
  } else if (!consent.links_allowed) {
    result.outcome = LinkOutcome::kLinksNotAllowed;
  } else if (!consent_admits(consent, request.has_argument, request.argument)) {
    result.outcome = LinkOutcome::kArgumentRefused;
  } else {
    Launcher_impl launcher;
    launcher.use_registry_view(kRecordView);
    // The placement source always reports no page address, so Init cannot admit a record under a
    // site list; a result other than 1 is reported as kSiteLocked when consent saw a list.
    if (launcher.Init(request.record, [] { return unknown_page(); }) != 1) {
      result.outcome = consent.site_locked ? LinkOutcome::kSiteLocked : LinkOutcome::kUnknownRecord;
    } else {
      // A link without an argument clears any argument the launcher holds.
      launcher.argument = request.has_argument ? request.argument : std::wstring();
      result.outcome = launcher.Launch() == 1 ? LinkOutcome::kStarted : LinkOutcome::kNotStarted;
    }
  }
  return result;
}

}  // namespace

LinkResult handle_link(const wchar_t* command_line) noexcept {
  try {
    return judge(command_line);
  } catch (...) {
    // Out of memory, or a path the launcher refused to compose.
    LinkResult failed;
    failed.outcome = LinkOutcome::kInternalError;
    return failed;
  }
}
