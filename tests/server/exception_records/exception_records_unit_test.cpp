// The per-thread exception records and the storage of exceptions, standing
// in for the runtime's own in this program too: nested, rethrown, kept and
// concurrent exceptions behave as the language says, on more threads than
// the table holds.
#include <windows.h>

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/exception_records.h"

namespace {

// Raises, catches, raises again inside the handler and rethrows: what the
// handler sees at each step, and what is being handled when it is done.
std::string nested_exceptions() {
  std::string seen;
  try {
    throw std::runtime_error("outer");
  } catch (const std::exception& outer) {
    seen += outer.what();
    seen += std::uncaught_exceptions() == 0 ? " caught" : " still uncaught";
    try {
      try {
        throw std::logic_error("inner");
      } catch (...) {
        throw;  // the inner one again
      }
    } catch (const std::logic_error& inner) {
      seen += std::string(", ") + inner.what();
    }
    seen += std::current_exception() != nullptr ? ", outer still current" : ", outer lost";
  }
  // The exception still being handled around this call, if any.
  try {
    if (std::exception_ptr current = std::current_exception()) std::rethrow_exception(current);
    seen += ", none after";
  } catch (const std::exception& current) {
    seen += std::string(", ") + current.what() + " after";
  }
  return seen;
}

const char kExpected[] = "outer caught, inner, outer still current, none after";
const char kExpectedInHandler[] = "held, outer caught, inner, outer still current, held after";

struct ThreadRun {
  HANDLE proceed;
  std::string seen;
};

// Holds an exception caught while the other threads raise their own, then
// gives its record back as a thread leaving the library does.
DWORD WINAPI raise_on_thread(void* parameter) {
  auto* run = static_cast<ThreadRun*>(parameter);
  try {
    throw std::runtime_error("held");
  } catch (const std::exception& held) {
    WaitForSingleObject(run->proceed, INFINITE);
    run->seen = std::string(held.what()) + ", " + nested_exceptions();
  }
  ReleaseThreadExceptionRecord();
  return 0;
}

TEST(ExceptionRecords, NestedAndRethrownExceptionsKeepTheirOrder) { EXPECT_EQ(nested_exceptions(), kExpected); }

// Eight threads each inside a handler at once; what each saw.
void expect_concurrent_threads_keep_their_own() {
  constexpr int kThreads = 8;
  HANDLE proceed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<ThreadRun> runs(kThreads, ThreadRun{proceed, ""});
  std::vector<HANDLE> threads;
  for (ThreadRun& run : runs) threads.push_back(CreateThread(nullptr, 0, &raise_on_thread, &run, 0, nullptr));
  Sleep(50);  // every thread is inside its handler
  SetEvent(proceed);
  WaitForMultipleObjects(kThreads, threads.data(), TRUE, INFINITE);
  for (HANDLE thread : threads) CloseHandle(thread);
  CloseHandle(proceed);
  for (const ThreadRun& run : runs) EXPECT_EQ(run.seen, kExpectedInHandler);
}

TEST(ExceptionRecords, EveryThreadKeepsItsOwnWhileOthersRaise) { expect_concurrent_threads_keep_their_own(); }

// More threads one after another than the table has records: each gives
// its record back, so threads that come later still get one of their own.
TEST(ExceptionRecords, RecordsOfFinishedThreadsAreReused) {
  HANDLE proceed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  for (int i = 0; i < 600; ++i) {
    ThreadRun run{proceed, ""};
    HANDLE thread = CreateThread(nullptr, 0, &raise_on_thread, &run, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    ASSERT_EQ(run.seen, kExpectedInHandler) << "thread " << i;
  }
  CloseHandle(proceed);
  expect_concurrent_threads_keep_their_own();
}

TEST(ExceptionRecords, RaisingLeavesTheThreadsLastErrorAlone) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  try {
    throw std::runtime_error("between a failed call and its error code");
  } catch (const std::exception&) {
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Exceptions kept past their handlers, each read back and rethrown more
// than once: every one keeps its own value while the others come and go.
TEST(ExceptionStorage, KeptExceptionsKeepTheirValues) {
  constexpr int kKept = 100;
  std::vector<std::exception_ptr> kept;
  for (int i = 0; i < kKept; ++i) {
    try {
      throw std::runtime_error("kept " + std::to_string(i));
    } catch (...) {
      kept.push_back(std::current_exception());
    }
  }
  for (int i = 0; i < kKept; i += 2) kept[i] = nullptr;
  for (int round = 0; round < 2; ++round) {
    for (int i = 1; i < kKept; i += 2) {
      try {
        std::rethrow_exception(kept[i]);
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "kept " + std::to_string(i));
      }
    }
  }
}

}  // namespace
