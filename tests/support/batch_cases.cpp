#include "batch_cases.h"

namespace testing_support {

const std::vector<ArgumentCase>& batch_argument_cases() {
  static const std::vector<ArgumentCase> cases = {
      // Every character the interpreter acts on, alone in its row.
      {L"a&b", true},
      {L"a|b", true},
      {L"a<b", true},
      {L"a>b", true},
      {L"a^b", true},
      {L"a%b", true},
      {L"a!b", true},
      {L"a\"b", true},
      {L"a(b", true},
      {L"a)b", true},
      {L"a\nb", true},
      {L"a\rb", true},
      {L"a\tb", true},
      {L"a\x1b" L"b", true},
      {L"a\x7f" L"b", true},
      {L"a\x85" L"b", true},
      // Whole injections as a page would write them.
      {L"x & echo INJECTED>inj.txt", true},
      {L"x && echo INJECTED>inj.txt", true},
      {L"x | echo INJECTED>inj.txt", true},
      {L"a > inj.txt", true},
      {L"a < inj.txt", true},
      {L"\"a\" & \"b\"", true},
      {L"(a)", true},
      {L"a)", true},
      {L"x\r\necho INJECTED>inj.txt", true},
      {L"x ^& echo INJECTED", true},
      {L"%COMSPEC%", true},
      {L"!PATH!", true},
      {L"\"quoted\"", true},
      // Look-alikes the ANSI code page may best-fit into one of them.
      {L"x \xFF06 echo INJECTED", true, '&'},
      {L"x \xFF5C echo INJECTED", true, '|'},
      {L"\xFF05" L"COMSPEC\xFF05", true, '%'},
      {L"a\xFF02" L"b", true, '"'},
      {L"a\xFF1E" L"b", true, '>'},
      {L"a\xFF08" L"b", true, '('},
      // Left as they are.
      {L"-server eu1 -windowed", false},
      {L"a  b/c=d,e;f:g", false},
      {L"-token 123", false},
      {L"a/b\\c=d,e;f:g.h", false},
      {L"\u00e9\u4e16 ~@#$*+[]{}'`?", false},
      {L"\U0001F3AE", false},
      {L"", false},
  };
  return cases;
}

}  // namespace testing_support
