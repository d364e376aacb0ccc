#include "framework/module_flags.h"

bool initFailed = false;
bool perUserRegistration = false;
bool keepSharedClassKeys = false;
