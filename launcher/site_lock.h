#pragma once
// Where the control sits, and whether a publisher's list lets a control so
// placed select an install record.
#include <functional>
#include <string>

#include "launcher/site_policy.h"

struct Placement {
  enum class Kind {
    kUnsited,    // never given a container: a local script host, an installer
    kNoAddress,  // a container that names no page, or one that was taken away
    kAddress,    // a page at `address`
  };
  Kind kind = Kind::kUnsited;
  std::wstring address;
};

// Asked at most once per selection, and only when a record carries a list.
using PlacementSource = std::function<Placement()>;

// A control that was never sited may select any record; one without an
// address may not select a record with a list; a page needs the list's
// admission.
bool placement_admitted(const SitePolicy& policy, const Placement& placement);
