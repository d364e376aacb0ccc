// Times DllRegisterServer + DllUnregisterServer cycles of the built
// Tessavo1.dll (machine-wide) and prints the cost of one cycle.
// usage: bench_register [cycles] [library path]
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "guid_text.h"

namespace {

constexpr int kDefaultCycles = 50;
using RegisterFn = HRESULT(WINAPI*)();

std::wstring default_library() {
  wchar_t self[MAX_PATH];
  const DWORD units = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, units);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"Tessavo1.dll";
}

bool registered() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\" TESSAVO_CLSID_TESSAVOCTRL_TEXT, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int cycles = argc > 1 ? _wtoi(argv[1]) : kDefaultCycles;
  const std::wstring library = argc > 2 ? argv[2] : default_library();
  if (cycles <= 0) {
    std::fprintf(stderr, "cycles must be positive\n");
    return 2;
  }
  if (registered()) {
    std::fprintf(stderr, "the control is registered already; unregister it first\n");
    return 2;
  }
  HMODULE module = LoadLibraryW(library.c_str());
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %ls\n", library.c_str());
    return 2;
  }
  auto registerServer = reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
  auto unregisterServer =
      reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));

  LARGE_INTEGER frequency, start, middle, end;
  QueryPerformanceFrequency(&frequency);
  double registerTicks = 0, unregisterTicks = 0;
  int status = 0;
  for (int i = 0; i < cycles && status == 0; ++i) {
    QueryPerformanceCounter(&start);
    const HRESULT registeredResult = registerServer();
    QueryPerformanceCounter(&middle);
    const HRESULT unregisteredResult = unregisterServer();
    QueryPerformanceCounter(&end);
    if (FAILED(registeredResult) || FAILED(unregisteredResult)) {
      std::fprintf(stderr, "cycle %d failed: register 0x%08lx, unregister 0x%08lx\n", i,
                   static_cast<unsigned long>(registeredResult), static_cast<unsigned long>(unregisteredResult));
      status = 1;
    }
    registerTicks += static_cast<double>(middle.QuadPart - start.QuadPart);
    unregisterTicks += static_cast<double>(end.QuadPart - middle.QuadPart);
  }
  FreeLibrary(module);
  if (registered()) {
    std::fprintf(stderr, "the registry was left with the control registered\n");
    return 1;
  }
  if (status != 0) return status;

  const double toMs = 1000.0 / static_cast<double>(frequency.QuadPart) / cycles;
  std::printf("%s: %d cycles, per cycle %.3f ms (register %.3f ms, unregister %.3f ms)\n",
              sizeof(void*) == 8 ? "x86_64" : "i686", cycles, (registerTicks + unregisterTicks) * toMs,
              registerTicks * toMs, unregisterTicks * toMs);
  return 0;
}
