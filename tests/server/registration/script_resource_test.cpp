// The registry scripts as the library carries them: "REGISTRY" resources
// 101 and 106, 8-bit text with CR LF line ends and tab indentation, naming
// the identifiers the code and the type library use.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "guid_text.h"
#include "test_files.h"

namespace {

using testing_support::built_file;

// Loads the built library as a data file only, so none of its code runs, and copies resource `id`
// of type "REGISTRY" byte for byte. The sentinels "<no library>" and "<no resource>" make a failed
// comparison show which step failed.
std::string script_resource(UINT id) {
  HMODULE module =
      LoadLibraryExW(built_file(L"Tessavo1.dll").wstring().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return "<no library>";
  std::string text = "<no resource>";
  if (HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY")) {
    if (HGLOBAL loaded = LoadResource(module, resource)) {
      // The resource carries no terminator, so exactly SizeofResource bytes are copied, trailing
      // CR LF included.
      text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, resource));
    }
  }
  // The text was copied before this, because the locked pointer points into the mapped image that
  // FreeLibrary unmaps.
  FreeLibrary(module);
  return text;
}

// Keeps only the low byte of each wide character, which leaves ASCII text as it is.
std::string narrow(const wchar_t* text) { return std::string(text, text + wcslen(text)); }

TEST(ScriptResources, ModuleScriptIsAnEmptyClassesRootBlock) {
  EXPECT_EQ(script_resource(101), "HKCR\r\n{\r\n}\r\n");
}

TEST(ScriptResources, ControlScriptHasCrLfLinesAndTabIndentation) {
  const std::string script = script_resource(106);
  ASSERT_GT(script.size(), 100u);
  std::size_t start = 0;
  int lines = 0;
  while (start < script.size()) {
    // A missing CR LF fails the test here instead of leaving the loop without a count.
    const std::size_t end = script.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "last line without CR LF";
    const std::string line = script.substr(start, end - start);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line break in: " << line;
    // An empty line or a line of tabs only has no such character, and the ASSERT rejects it.
    const std::size_t text = line.find_first_not_of('\t');
    ASSERT_NE(text, std::string::npos) << "empty line " << lines;
    EXPECT_NE(line[text], ' ') << "indented with blanks: " << line;
    // A NUL byte anywhere in a line fails this check.
    for (char c : line) EXPECT_GT(static_cast<unsigned char>(c), 0u);
    // Steps past the two bytes of CR LF to the next line's start.
    start = end + 2;
    ++lines;
  }
  EXPECT_EQ(lines, 26);
}

TEST(ScriptResources, ControlScriptNamesTheBuildsIdentifiers) {
  const std::string script = script_resource(106);
  EXPECT_NE(script.find("CLSID = s '" + narrow(TESSAVO_CLSID_TESSAVOCTRL_TEXT) + "'"), std::string::npos);
  EXPECT_NE(script.find("ForceRemove " + narrow(TESSAVO_CLSID_TESSAVOCTRL_TEXT) + " = s 'TessavoCtrl Class'"),
            std::string::npos);
  EXPECT_NE(script.find("TypeLib = s '" + narrow(TESSAVO_LIBID_TESSAVO1LIB_TEXT) + "'"), std::string::npos);
  EXPECT_NE(script.find("InprocServer32 = s '%MODULE%'"), std::string::npos);
}

}  // namespace
