#pragma once
// Where a page placed the control, read from the site its container handed
// it: the address of the document that holds the control, never that of the
// browser window around it.
#include <unknwn.h>

#include "launcher/site_lock.h"

// With no site: unsited when the control never had one, else placed without
// an address. Otherwise the first address found, in this order:
// the client site's container moniker (its display name), the container's
// "URL" property, and, for an object a script created, the "URL" property
// of the document the site serves as SID_SContainerDispatch. A site that
// yields none of them is placed without an address. An address is taken
// whole: one holding a NUL stays so, and no list admits it. The caller
// holds a counted reference on `site` for the call. Throws std::bad_alloc
// when memory runs out on the way, whoever ran out.
Placement placement_of(IUnknown* site, bool ever_sited);
