/*
 * Gives each test its own registry key at root\base\leaf. The constructor makes the key and keeps
 * a full-access handle, the helpers write through that handle, and the destructor closes it and
 * deletes the whole subtree. WrapInKeys builds script text that reaches the key through NoRemove
 * blocks, and DumpTree renders its contents. Failures in key creation and writes are thrown as
 * std::runtime_error naming the call and its status.
 */
#include "scratch_key.h"

#include <stdexcept>
#include <string>

#include "registry_dump.h"

namespace registrar_testing {

namespace {

void Check(LONG status, const char* what) {
  if (status != ERROR_SUCCESS) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(status));
}

}  // namespace

std::wstring UniqueName() {
  // The process id and tick count separate processes and runs; the counter separates keys made
  // within one tick.
  static unsigned counter = 0;
  return L"Scratch-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount()) + L"-" +
         std::to_wstring(++counter);
}

std::wstring WrapInKeys(const std::wstring& rootName, const std::wstring& path, const std::wstring& body) {
  std::wstring opening = rootName + L"\r\n{\r\n";
  std::wstring closing = L"}\r\n";
  std::size_t start = 0;
  // Each segment of the path adds one NoRemove block and one closing brace: "a\b" gives NoRemove
  // 'a' { NoRemove 'b' { inside the root's brace, then three closers after the body.
  while (start <= path.size()) {
    std::size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    opening += L"NoRemove '" + path.substr(start, end - start) + L"'\r\n{\r\n";
    closing = L"}\r\n" + closing;
    start = end + 1;
  }
  return opening + body + L"\r\n" + closing;
}

ScratchKey::ScratchKey(HKEY root, std::wstring base, std::wstring rootName)
    : root_(root), base_(std::move(base)), rootName_(std::move(rootName)), leaf_(UniqueName()) {
  path_ = base_ + L"\\" + leaf_;
  Check(RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle_, nullptr),
        "RegCreateKeyExW");
}

ScratchKey::~ScratchKey() {
  RegCloseKey(handle_);
  RegDeleteTreeW(root_, path_.c_str());
  RegDeleteKeyW(root_, base_.c_str());  // refused while other scratch keys are in it
}

std::wstring ScratchKey::Script(const std::wstring& body) const { return WrapInKeys(rootName_, path_, body); }

std::wstring ScratchKey::Dump() const { return DumpTree(root_, path_); }

void ScratchKey::AddKey(const std::wstring& subpath) const {
  HKEY key = nullptr;
  Check(RegCreateKeyExW(handle_, subpath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        "RegCreateKeyExW");
  RegCloseKey(key);
}

void ScratchKey::AddText(const std::wstring& subpath, const std::wstring& name, const std::wstring& text) const {
  Check(RegSetKeyValueW(handle_, subpath.empty() ? nullptr : subpath.c_str(), name.c_str(), REG_SZ, text.c_str(),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
        "RegSetKeyValueW");
}

void ScratchKey::Empty() const {
  wchar_t name[256];
  DWORD units = 256;
  // Enumerating index 0 each time works because every delete shifts the rest down; units is reset
  // because each call overwrites it with the name's length.
  while (RegEnumKeyExW(handle_, 0, name, &units, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
    Check(RegDeleteTreeW(handle_, name), "RegDeleteTreeW");
    units = 256;
  }
  for (;;) {
    units = 256;
    if (RegEnumValueW(handle_, 0, name, &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    Check(RegDeleteValueW(handle_, name), "RegDeleteValueW");
  }
}

}  // namespace registrar_testing
