/*
 * Locates files next to the running test program, and gives each TempDir object its own scratch
 * folder under the temp directory, with helpers that fill it and read files back.
 */
#include "test_files.h"

#include <windows.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

fs::path bin_dir() {
  wchar_t name[MAX_PATH] = {};
  const DWORD len = GetModuleFileNameW(nullptr, name, MAX_PATH);
  // A length of MAX_PATH means the name was cut short, so it is refused rather than returned
  // truncated.
  if (len == 0 || len >= MAX_PATH) throw std::runtime_error("test program path unavailable");
  return fs::path(name).parent_path();
}

fs::path built_file(const std::wstring& name) { return bin_dir() / name; }

TempDir::TempDir() {
  // Process ids come round again, and a folder a crashed run left behind may
  // not be removable: the start time keeps every run's names apart.
  static const std::wstring run = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
  static unsigned counter = 0;
  // Each object in a run takes the next counter value, so every TempDir gets a new folder name.
  path_ = fs::temp_directory_path() / (L"tessavo-test-" + run + L"-" + std::to_wstring(++counter));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  fs::remove_all(path_, ignored);
}

fs::path TempDir::add_copy(const fs::path& source, const std::wstring& relative) const {
  const fs::path target = path_ / relative;
  fs::create_directories(target.parent_path());
  // A file already at the target is replaced instead of making the copy fail.
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  return target;
}

fs::path TempDir::add_text(const std::wstring& relative, const std::string& content) const {
  const fs::path target = path_ / relative;
  fs::create_directories(target.parent_path());
  // The temporary stream closes, and so flushes, at the end of this statement; binary mode writes
  // the content without newline translation.
  std::ofstream(target, std::ios::binary) << content;
  return target;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testing_support
