#pragma once
// The boundary of the automation shells that forward to the launcher core:
// a refused path comes back as success with the refusal value the shell
// has already set; every other failure stays a failure.
#include "framework/boundary.h"
#include "launcher/compose_path.h"

template <class Body>
HRESULT launcher_call(Body&& body) noexcept {
  return at_boundary<PathRefused>(static_cast<Body&&>(body));
}
