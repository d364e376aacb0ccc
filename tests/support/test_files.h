#pragma once
// Files the tests work with: the build's output folder (where the library
// and the fixtures are), and scratch folders that remove themselves.
#include <filesystem>
#include <string>

namespace testing_support {

// The folder the running test program was started from.
std::filesystem::path bin_dir();

// A file built next to the test program, such as a fixture module.
std::filesystem::path built_file(const std::wstring& name);

// A fresh, empty folder under the user's temp folder, removed with all its
// contents when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::wstring str() const { return path_.wstring(); }
  // Copies `source` to `relative` below this folder, creating subfolders.
  std::filesystem::path add_copy(const std::filesystem::path& source, const std::wstring& relative) const;
  // Creates a small file without a version resource.
  std::filesystem::path add_text(const std::wstring& relative, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// Reads a whole file, or "" when it is missing.
std::string read_file(const std::filesystem::path& path);

}  // namespace testing_support
