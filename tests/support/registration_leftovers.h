#pragma once
// What a test killed before its clean-up (a watchdog's time-out) may have
// left registered in the shared prefix, removed before the next test asserts
// that it starts clean.
namespace testing_support {

// Removes the control's class, ProgID, type-library and interface keys from
// the machine's classes (both registry views) and the current user's,
// whichever file they were registered from. Run it only from tests that
// hold the registration lock or run alone (tests/CMakeLists.txt).
void remove_registration_leftovers();

}  // namespace testing_support
