#pragma once
// What the launcher must do with a page's argument when the program that
// receives it runs through the command interpreter: one row per character
// the interpreter acts on (each alone), rows of whole injections, rows that
// must pass unchanged, and look-alikes the ANSI code page best-fits into a
// refused character. The batch tests and the fuzz's oracle both read it.
#include <string>
#include <vector>

namespace testing_support {

struct ArgumentCase {
  std::wstring argument;
  bool refused;
  // For a look-alike: the ASCII character the platform's best fit should
  // give; 0 for every other row.
  char best_fit = 0;
};

const std::vector<ArgumentCase>& batch_argument_cases();

}  // namespace testing_support
