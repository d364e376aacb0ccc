#pragma once
// One run of the link handler: reads its command line, judges the link
// against the record's consent and starts the record through the launcher
// core, the same code the control uses.
#include "link_handler/link_outcome.h"

// Records are read in the 32-bit registry view, where the 32-bit control
// reads them, by both builds of the handler.
LinkResult handle_link(const wchar_t* command_line) noexcept;
