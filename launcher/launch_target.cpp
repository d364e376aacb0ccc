#include "launcher/launch_target.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "base/com_ptr.h"
#include "launcher/ascii_case.h"
#include "launcher/batch_guard.h"

namespace {

// A shortcut may name a shortcut; beyond this the chain is not followed.
constexpr int kMostShortcutHops = 4;
// The longest path the platform's file calls take, without its NUL.
constexpr std::size_t kLongestPath = 32767;
// A registered command longer than this is no command an installer writes.
constexpr DWORD kLongestCommand = 8192;
const wchar_t* const kProgramExtensions[] = {L".exe", L".com"};
constexpr wchar_t kShortcutExtension[] = L".lnk";
constexpr wchar_t kOpenVerb[] = L"open";
// How a registered command names the document it opens.
const wchar_t* const kDocumentPlaceholders[] = {L"%1", L"%L"};

// Owns one open file handle.
class OpenFile {
 public:
  explicit OpenFile(const std::wstring& path)
      : handle_(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
  ~OpenFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  bool identity(BY_HANDLE_FILE_INFORMATION& info) const {
    return handle_ != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle_, &info) != FALSE;
  }

 private:
  HANDLE handle_;
};

// Runs a platform call that fills a buffer and answers the characters it
// wrote, or the size it needs when the buffer is too small, or 0.
template <class Fill>
bool filled(std::wstring& out, Fill fill) {
  out.assign(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD written = fill(&out[0], static_cast<DWORD>(out.size()));
    if (written == 0 || written > kLongestPath + 1) return false;
    if (written < out.size()) {
      out.resize(written);
      return true;
    }
    out.assign(written, L'\0');
  }
  return false;
}

bool full_path(const std::wstring& text, std::wstring& path) {
  return filled(path, [&](wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(text.c_str(), size, buffer, nullptr);
  });
}

// Fails for a file that does not exist.
bool long_path(const std::wstring& path, std::wstring& long_form) {
  return filled(long_form, [&](wchar_t* buffer, DWORD size) { return GetLongPathNameW(path.c_str(), buffer, size); });
}

bool searched_path(const std::wstring& name, std::wstring& path) {
  return filled(path, [&](wchar_t* buffer, DWORD size) {
    return SearchPathW(nullptr, name.c_str(), L".exe", size, buffer, nullptr);
  });
}

bool environment_value(const wchar_t* name, std::wstring& value) {
  return filled(value, [&](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(name, buffer, size); });
}

bool system_folder(std::wstring& folder) {
  return filled(folder, [](wchar_t* buffer, DWORD size) { return GetSystemDirectoryW(buffer, size); });
}

// The platform drops them from the end of a file name.
void drop_trailing_dots_and_spaces(std::wstring& path) {
  while (!path.empty() && (path.back() == L'.' || path.back() == L' ')) path.pop_back();
}

// Whether two names reach the same file, as the file system tells it.
bool same_file(const std::wstring& a, const std::wstring& b) {
  BY_HANDLE_FILE_INFORMATION first = {};
  BY_HANDLE_FILE_INFORMATION second = {};
  if (!OpenFile(a).identity(first) || !OpenFile(b).identity(second)) return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// The command interpreter the platform and the environment name.
bool is_interpreter(const std::wstring& path) {
  std::wstring named;
  if (environment_value(L"ComSpec", named) && same_file(path, named)) return true;
  return system_folder(named) && same_file(path, named + L"\\cmd.exe");
}

bool has_extension(const std::wstring& path, const wchar_t* extension) {
  return same_ignoring_case(PathFindExtensionW(path.c_str()), extension);
}

// The registered command of the file type for `verb` (null: the type's
// default verb), with environment references expanded.
bool registered_command(const wchar_t* extension, const wchar_t* verb, std::wstring& command) {
  std::wstring raw(kLongestCommand, L'\0');
  DWORD size = kLongestCommand;
  if (FAILED(AssocQueryStringW(ASSOCF_NOTRUNCATE, ASSOCSTR_COMMAND, extension, verb, &raw[0], &size))) return false;
  raw.resize(lstrlenW(raw.c_str()));
  command.assign(kLongestCommand, L'\0');
  const DWORD needed = ExpandEnvironmentStringsW(raw.c_str(), &command[0], kLongestCommand);
  if (needed == 0 || needed > kLongestCommand) return false;
  command.resize(needed - 1);
  return true;
}

// The program a command line starts: its first word, or its first quoted
// text. False when there is none.
bool command_program(const std::wstring& command, std::wstring& program) {
  std::size_t from = command.find_first_not_of(L" \t");
  if (from == std::wstring::npos) return false;
  std::size_t end = 0;
  if (command[from] == L'"') {
    ++from;
    end = command.find(L'"', from);
    if (end == std::wstring::npos) return false;
  } else {
    end = command.find_first_of(L" \t", from);
    if (end == std::wstring::npos) end = command.size();
  }
  program = command.substr(from, end - from);
  return !program.empty();
}

// Reads start texts, shortcuts and file types; every "cannot tell" answers
// true, so that the caller treats the target as reaching the interpreter.
class Resolver {
 public:
  explicit Resolver(std::wstring& longest) : longest_(longest) {}

  bool text_reaches(const std::wstring& text, const std::wstring& directory, int hops) {
    note(text);
    std::wstring name = text;
    if (name.size() >= 2 && name.front() == L'"' && name.back() == L'"') name = name.substr(1, name.size() - 2);
    if (name.empty() || name.find(L'"') != std::wstring::npos) return true;
    if (!as_file_path(name)) return true;

    std::vector<std::wstring> candidates;
    std::wstring path;
    if (PathIsRelativeW(name.c_str())) {
      // The shell looks in the working folder, the current folder and along
      // the search path; whichever it takes must be safe.
      if (!directory.empty() && full_path(directory + L"\\" + name, path)) candidates.push_back(path);
      if (full_path(name, path)) candidates.push_back(path);
      if (searched_path(name, path)) candidates.push_back(path);
    } else if (full_path(name, path)) {
      candidates.push_back(path);
    }

    bool found = false;
    for (std::wstring& candidate : candidates) {
      drop_trailing_dots_and_spaces(candidate);
      const DWORD attributes = GetFileAttributesW(candidate.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) continue;
      found = true;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || file_reaches(candidate, hops)) return true;
    }
    return !found;
  }

 private:
  void note(const std::wstring& program) {
    if (program.size() > longest_.size()) longest_ = program;
  }

  // A "file:" address becomes its path by the platform's own conversion;
  // an address of any other scheme is not a file we can judge.
  static bool as_file_path(std::wstring& name) {
    PARSEDURLW parsed = {};
    parsed.cbSize = sizeof(parsed);
    if (FAILED(ParseURLW(name.c_str(), &parsed))) return true;
    if (parsed.nScheme != URL_SCHEME_FILE) return false;
    std::wstring path(kLongestPath + 1, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (PathCreateFromUrlW(name.c_str(), &path[0], &size, 0) != S_OK) return false;
    path.resize(lstrlenW(path.c_str()));
    name = std::move(path);
    return !name.empty();
  }

  bool file_reaches(const std::wstring& file, int hops) {
    std::wstring path;
    if (!long_path(file, path)) return true;
    drop_trailing_dots_and_spaces(path);
    note(path);
    // A stream name or a name without extension is run in ways not told here.
    const std::wstring leaf = PathFindFileNameW(path.c_str());
    if (leaf.find(L':') != std::wstring::npos || *PathFindExtensionW(path.c_str()) == L'\0') return true;
    if (is_batch_file(path)) return true;
    if (has_extension(path, kShortcutExtension)) return shortcut_reaches(path, hops);
    if (is_interpreter(path)) return true;
    for (const wchar_t* extension : kProgramExtensions) {
      if (has_extension(path, extension)) return false;
    }
    return type_reaches(PathFindExtensionW(path.c_str()));
  }

  bool shortcut_reaches(const std::wstring& path, int hops) {
    if (hops == 0) return true;
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())) ||
        FAILED(link->QueryInterface(IID_IPersistFile, file.put_void())) ||
        FAILED(file->Load(path.c_str(), STGM_READ))) {
      return true;
    }
    std::wstring target(kLongestPath + 1, L'\0');
    if (link->GetPath(&target[0], static_cast<int>(target.size()), nullptr, 0) != S_OK) return true;
    target.resize(lstrlenW(target.c_str()));
    std::wstring arguments(kLongestPath + 1, L'\0');
    if (FAILED(link->GetArguments(&arguments[0], static_cast<int>(arguments.size())))) return true;
    arguments.resize(lstrlenW(arguments.c_str()));
    note(target + L" " + arguments);
    std::wstring directory(kLongestPath + 1, L'\0');
    if (FAILED(link->GetWorkingDirectory(&directory[0], static_cast<int>(directory.size())))) return true;
    directory.resize(lstrlenW(directory.c_str()));
    if (directory.empty()) {
      directory = path;
      PathRemoveFileSpecW(&directory[0]);
      directory.resize(lstrlenW(directory.c_str()));
    }
    return text_reaches(target, directory, hops - 1);
  }

  // Both verbs the launcher may use: "open", then the type's default.
  static bool type_reaches(const wchar_t* extension) {
    bool known = false;
    for (const wchar_t* verb : {kOpenVerb, static_cast<const wchar_t*>(nullptr)}) {
      std::wstring command;
      if (!registered_command(extension, verb, command)) continue;
      known = true;
      if (command_reaches(command)) return true;
    }
    return !known;
  }

  // A command that runs the document itself (a type that is not a known
  // program), or a program that cannot be found, is not told here.
  static bool command_reaches(const std::wstring& command) {
    std::wstring program;
    if (!command_program(command, program)) return true;
    for (const wchar_t* placeholder : kDocumentPlaceholders) {
      if (same_ignoring_case(program, placeholder)) return true;
    }
    std::wstring path;
    const bool located = PathIsRelativeW(program.c_str()) ? searched_path(program, path) : full_path(program, path);
    if (!located || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    return is_batch_file(path) || is_interpreter(path);
  }

  std::wstring& longest_;
};

}  // namespace

LaunchTarget resolve_launch_target(const std::wstring& start, const std::wstring& directory) {
  LaunchTarget target;
  target.through_interpreter = Resolver(target.program).text_reaches(start, directory, kMostShortcutHops);
  return target;
}
