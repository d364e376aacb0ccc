/*
 * Defines initFailed, which create_lock sets when a module record cannot create its lock.
 */
#include "framework/module_flags.h"

bool initFailed = false;
