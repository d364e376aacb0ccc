#include "import_patch.h"

namespace testing_support {

namespace {

void WriteSlot(void** slot, const void* value) {
  DWORD saved = 0;
  // Import address slots may sit on read-only pages, so the page is made writable for the single
  // write and then gets its old protection back.
  if (!VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &saved)) return;
  *slot = const_cast<void*>(value);
  VirtualProtect(slot, sizeof(*slot), saved, &saved);
}

}  // namespace

ImportPatch::ImportPatch(HMODULE module, const void* original, const void* standIn) : original_(original) {
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // A module with no import directory gets no patch, and count_ stays 0.
  if (directory.VirtualAddress == 0) return;
  for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       import->Name != 0; ++import) {
    for (auto* slot = reinterpret_cast<void**>(base + import->FirstThunk); *slot != nullptr; ++slot) {
      // Once eight slots are taken, further matches keep pointing at the original.
      if (*slot != original || count_ == kMaxSlots) continue;
      WriteSlot(slot, standIn);
      slots_[count_++] = slot;
    }
  }
}

ImportPatch::~ImportPatch() {
  for (int i = 0; i < count_; ++i) WriteSlot(slots_[i], original_);
}

const void* ExportOf(const wchar_t* library, const char* name) {
  HMODULE module = GetModuleHandleW(library);
  // The library is loaded only when it is not already loaded.
  if (module == nullptr) module = LoadLibraryW(library);
  return module == nullptr ? nullptr : reinterpret_cast<const void*>(GetProcAddress(module, name));
}

}  // namespace testing_support
