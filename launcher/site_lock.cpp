/*
 * Turns a placement into a verdict: unsited passes, a page asks the policy, and anything else
 * fails.
 */
#include "launcher/site_lock.h"

bool placement_admitted(const SitePolicy& policy, const Placement& placement) {
  switch (placement.kind) {
    case Placement::Kind::kUnsited:
      return true;
    case Placement::Kind::kAddress:
      return policy.Admits(placement.address);
    default:
      return false;
  }
}
