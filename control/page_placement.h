#pragma once
// Where a page placed the control, read from the site its container handed
// it: the address of the document that holds the control, never that of the
// browser window around it.
#include <unknwn.h>

#include "launcher/site_lock.h"

// Unsited for no site; otherwise the first address found, in this order:
// the client site's container moniker (its display name), the container's
// "URL" property, and, for an object a script created, the "URL" property
// of the document the site serves as SID_SContainerDispatch. A site that
// yields none of them is placed without an address. Throws std::bad_alloc
// when memory runs out on the way, whoever ran out.
Placement placement_of(IUnknown* site);
