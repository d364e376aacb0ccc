#pragma once
// The install record a page selects, and every action the control takes on
// the machine: reading the record, testing files, reading versions, starting
// the client. The control owns one by value and forwards to it.
#include <windows.h>

#include <string>

#include "launcher/compose_path.h"
#include "launcher/record_text.h"
#include "launcher/site_lock.h"

class Launcher_impl {
 public:
  Launcher_impl();
  virtual ~Launcher_impl();

  // 1 when the record "SOFTWARE\Quendalor\<regPath>" was opened and gave a
  // valid, non-empty start, work_path and version in this call; else 0.
  // When the record's key, or any key above it up to the vendor key, has an
  // "allowed_sites" list, the record is taken only when every such list
  // admits `placement` (no source: never sited); otherwise Init stores
  // nothing and gives 0.
  int Init(const std::wstring& regPath, const PlacementSource& placement = PlacementSource());
  // 1 when work_path joined with fileName exists (file or directory); 0
  // without touching anything when the path names a device or is longer
  // than the platform takes.
  int FileExist(const std::wstring& fileName);
  // The record's version text for an empty name, else the file version of
  // work_path joined with fileName, else "" (always for a device).
  std::wstring GetVersion(const std::wstring& fileName);
  // Starts `start` with `argument` in `work_path` through the shell:
  // 1 started, 0 failed or refused, -1 nothing to start. Refused: when what
  // the shell would run may hand `argument` to the command interpreter (see
  // launch_target.h), an argument with interpreter metacharacters or a line
  // too long for the interpreter.
  int Launch();

  // Init reads records in this registry view (KEY_WOW64_32KEY or
  // KEY_WOW64_64KEY); 0, the default, is the process's own view.
  void use_registry_view(REGSAM view) { registry_view_ = view; }

  // The operations above may throw PathRefused when a path piece is a lone
  // separator, and std::bad_alloc; the automation layer maps both.

  RecordText key_path;
  RecordText work_path;
  RecordText start;
  RecordText version;
  std::wstring arg_mode;
  std::wstring arg_name;
  std::wstring argument;

 private:
  REGSAM registry_view_ = 0;
};

// Reads one string value of an open key into buffer (count: capacity in
// characters on entry, characters read including the NUL on exit). Returns
// the registry's error code; ERROR_INVALID_DATA for a value that is not
// REG_SZ/REG_EXPAND_SZ, has an odd byte count or lacks its terminating NUL.
LONG read_string_value(HKEY key, const wchar_t* name, wchar_t* buffer, DWORD* count);

// True when the file or directory exists. A path naming a device, or longer
// than the platform takes, never does, and nothing is opened for it.
bool path_exists(const std::wstring& path);
