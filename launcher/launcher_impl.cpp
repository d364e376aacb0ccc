#include "launcher/launcher_impl.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <utility>
#include <vector>

#include "base/registry_key.h"
#include "launcher/batch_guard.h"
#include "launcher/compose_path.h"
#include "launcher/device_names.h"
#include "launcher/launch_target.h"
#include "launcher/site_list.h"
#include "launcher/site_lock.h"
#include "launcher/site_policy.h"
#include "launcher/version_strings.h"

namespace {

const wchar_t kInitialPath[] = L"ODD_PATH";
const wchar_t kInitialVersion[] = L"No Version";
// A record value is at most 259 characters plus its NUL.
constexpr DWORD kValueChars = 260;

// The longest path the platform's file calls take at all; a longer one
// cannot name a file, and the platform may take its time turning it down.
constexpr std::size_t kLongestPath = 32767;

bool refused(const std::wstring& text) { return text.find(L"..") != std::wstring::npos; }

// Reads one record value; on success `field` takes the text up to its first NUL.
bool read_field(HKEY key, const wchar_t* name, RecordText& field) {
  wchar_t buffer[kValueChars] = {};
  DWORD count = kValueChars;
  if (read_string_value(key, name, buffer, &count) != ERROR_SUCCESS || buffer[0] == L'\0') {
    return false;
  }
  field = std::wstring(buffer);
  return true;
}

// A key below the machine's software keys, opened for reading in `view`;
// the holder holds nothing when it cannot be opened.
void open_record_key(CRegistryKey& key, const std::wstring& path, REGSAM view) {
  key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ | view);
}

// Every key from the vendor key down to the record may carry a list, and
// each list met must admit the page: a publisher's lock covers the records
// below it. The placement is asked for once, when a list is met.
bool path_permits(const std::wstring& record_path, REGSAM view, const PlacementSource& source) {
  std::vector<std::vector<std::wstring>> lists;
  if (!read_lists_on_path(record_path, view, lists)) return false;
  if (lists.empty()) return true;
  const Placement placement = source ? source() : Placement();
  for (const std::vector<std::wstring>& entries : lists) {
    if (!placement_admitted(SitePolicy(entries), placement)) return false;
  }
  return true;
}

}  // namespace

Launcher_impl::Launcher_impl()
    : key_path(kInitialPath), work_path(kInitialPath), start(kInitialPath), version(kInitialVersion) {}

Launcher_impl::~Launcher_impl() = default;

int Launcher_impl::Init(const std::wstring& regPath, const PlacementSource& placement) {
  if (refused(regPath)) return 0;
  std::wstring path = compose_path(kRecordRoot, regPath, L"", L"", L"");

  CRegistryKey key;
  open_record_key(key, path, registry_view_);
  if (key.handle() != nullptr && !path_permits(path, registry_view_, placement)) return 0;
  key_path = std::move(path);
  if (key.handle() == nullptr) return 0;
  // Every value is attempted, so a partial record still updates what it has.
  const bool got_start = read_field(key.handle(), L"start", start);
  const bool got_work_path = read_field(key.handle(), L"work_path", work_path);
  const bool got_version = read_field(key.handle(), L"version", version);
  return got_start && got_work_path && got_version ? 1 : 0;
}

int Launcher_impl::FileExist(const std::wstring& fileName) {
  if (refused(fileName)) return 0;
  const std::wstring path = compose_path(work_path, fileName, L"", L"", L"");
  return path_exists(path) ? 1 : 0;
}

std::wstring Launcher_impl::GetVersion(const std::wstring& fileName) {
  if (fileName.empty()) return version.str();
  if (refused(fileName)) return std::wstring();

  const std::wstring path = compose_path(work_path, fileName, L"", L"", L"");
  if (!path_exists(path)) return std::wstring();
  const std::uint64_t file_version = file_version_of(path);
  return file_version == 0 ? std::wstring() : format_version(file_version);
}

int Launcher_impl::Launch() {
  if (start.empty()) return -1;
  // The page's argument is judged by what will receive it, not by how the
  // record spells the program.
  const LaunchTarget target = resolve_launch_target(start, work_path);
  if (target.through_interpreter &&
      (!fits_interpreter_line(target.program, argument) || has_interpreter_metacharacter(argument))) {
    return 0;
  }

  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = L"open";
  info.lpFile = start.c_str();
  info.lpParameters = argument.c_str();
  info.lpDirectory = work_path.c_str();
  info.nShow = SW_SHOWDEFAULT;
  info.hInstApp = nullptr;

  if (ShellExecuteExW(&info)) {
    // The process handle was asked for only by the first attempt's mask;
    // nothing uses it.
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
    return 1;
  }

  // Fall back once to the file's default verb, with the shell's own UI.
  info.fMask = 0;
  info.lpVerb = nullptr;
  return ShellExecuteExW(&info) ? 1 : 0;
}

LONG read_string_value(HKEY key, const wchar_t* name, wchar_t* buffer, DWORD* count) {
  DWORD bytes = *count * sizeof(wchar_t);
  *count = 0;

  DWORD type = REG_NONE;
  const LONG status = RegQueryValueExW(key, name, nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer), &bytes);
  if (status != ERROR_SUCCESS) return status;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;

  if (buffer != nullptr) {
    if (bytes == 0) {
      buffer[0] = L'\0';
    } else if (bytes % sizeof(wchar_t) != 0 || buffer[bytes / sizeof(wchar_t) - 1] != L'\0') {
      return ERROR_INVALID_DATA;
    }
  }
  *count = bytes / sizeof(wchar_t);
  return ERROR_SUCCESS;
}

// The file calls are never given a device or a path the platform cannot take.
bool path_exists(const std::wstring& path) {
  return path.size() <= kLongestPath && !names_a_device(path) && PathFileExistsW(path.c_str()) != FALSE;
}
