/*
 * Tests that compose_path joins five wide-string pieces with single backslashes, skipping empty
 * pieces, turning slashes into backslashes and trimming one separator from each end of every
 * piece. It also checks that a piece made of one separator alone throws PathRefused, and that the
 * caller's strings come back unchanged.
 */
#include "launcher/compose_path.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// One joining case: the five pieces exactly as passed to compose_path, and the single string it
// must return.
struct ComposeCase {
  const wchar_t* c[5];
  const wchar_t* expected;
};

// Worked case: "C:/Games/X/" loses its trailing slash and "/bin/app.exe" its leading one, and the
// slashes become backslashes, giving C:\Games\X\bin\app.exe. Empty pieces add no separator, so "",
// "", "a", "", "b" gives a\b.
const ComposeCase kJoins[] = {
    {{L"SOFTWARE\\Quendalor", L"Game", L"", L"", L""}, L"SOFTWARE\\Quendalor\\Game"},
    {{L"SOFTWARE\\Quendalor", L"Game/", L"", L"", L""}, L"SOFTWARE\\Quendalor\\Game"},
    {{L"SOFTWARE\\Quendalor", L"", L"", L"", L""}, L"SOFTWARE\\Quendalor"},
    {{L"C:/Games/X/", L"/bin/app.exe", L"", L"", L""}, L"C:\\Games\\X\\bin\\app.exe"},
    {{L"", L"", L"", L"", L""}, L""},
    {{L"", L"", L"a", L"", L"b"}, L"a\\b"},
    {{L"a", L"b", L"c", L"d", L"e"}, L"a\\b\\c\\d\\e"},
    // Only one separator is trimmed at each end; the rest pass through.
    {{L"a", L"\\\\", L"b", L"", L""}, L"a\\\\b"},
    {{L"a", L"//", L"b", L"", L""}, L"a\\\\b"},
    {{L"a//", L"b", L"", L"", L""}, L"a\\\\b"},
    {{L"\\\\server\\share", L"x", L"", L"", L""}, L"\\server\\share\\x"},
    {{L"x/../y", L"", L"", L"", L""}, L"x\\..\\y"},
    {{L"W", L"sub//a.exe", L"", L"", L""}, L"W\\sub\\\\a.exe"},
    {{L"Mixed\\Case", L"D:\\abs", L"", L"", L""}, L"Mixed\\Case\\D:\\abs"},
};

TEST(ComposePath, JoinsPiecesWithSingleBackslashes) {
  for (const ComposeCase& t : kJoins) {
    EXPECT_EQ(compose_path(t.c[0], t.c[1], t.c[2], t.c[3], t.c[4]), t.expected)
        << "pieces: " << ::testing::PrintToString(std::wstring(t.c[0])) << ", "
        << ::testing::PrintToString(std::wstring(t.c[1])) << ", "
        << ::testing::PrintToString(std::wstring(t.c[2]));
  }
}

// Each lone separator, "/" and "\", is tried in each of the five slots, including slots whose
// neighbours are empty.
TEST(ComposePath, LoneSeparatorPieceIsRefused) {
  for (const wchar_t* lone : {L"/", L"\\"}) {
    for (int slot = 0; slot < 5; ++slot) {
      std::wstring c[5] = {L"a", L"b", L"", L"", L""};
      c[slot] = lone;
      try {
        compose_path(c[0], c[1], c[2], c[3], c[4]);
        ADD_FAILURE() << "no failure for a lone separator in slot " << slot;
      } catch (const PathRefused& e) {
        // The refusal carries the message text as well as the PathRefused type, so both are pinned
        // here.
        EXPECT_STREQ(e.what(), "invalid string position");
      }
    }
  }
}

// The trimming and slash conversion shown above must not reach the caller's strings.
TEST(ComposePath, LeavesItsInputsUnchanged) {
  const std::wstring work = L"C:/w/", name = L"/f";
  compose_path(work, name, L"", L"", L"");
  EXPECT_EQ(work, L"C:/w/");
  EXPECT_EQ(name, L"/f");
}

}  // namespace
