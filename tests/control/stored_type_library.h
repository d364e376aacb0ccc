#pragma once
// The type records as stored in a type library file of the platform's
// format ("MSFT"), read from the bytes rather than through the runtime's
// reader, which derives some counts instead of reading them.
#include <cstdint>
#include <string>
#include <vector>

namespace type_library_bytes {

struct StoredType {
  std::string name;
  int kind = -1;                // TYPEKIND
  int functions = 0;            // the record's element count
  int variables = 0;
  int member_records = 0;       // function and variable records in its block
  int vtable_bytes = 0;         // the stored virtual-table size
  std::vector<std::int32_t> member_ids;
  std::vector<std::string> member_names;
};

// Every type of the library in `bytes`; empty when the bytes are not a
// library of that format or any offset in them points outside.
std::vector<StoredType> ReadStoredTypes(const std::string& bytes);

// The "TYPELIB" resource `id` of the module file at `path`, as bytes.
std::string TypeLibraryResource(const std::wstring& path, int id);

}  // namespace type_library_bytes
