/*
 * Reads a type library's stored bytes and pulls out each type record's kind, name, function and
 * variable counts, vtable size, and member ids and names, so tests can check what the library file
 * holds. TypeLibraryResource fetches the TYPELIB resource from a module opened as data. Every read
 * goes through Bytes, which returns zero and marks itself spoiled when a read falls outside the
 * bytes. ReadStoredTypes returns an empty vector rather than partial results when that mark is
 * set, and also for a wrong magic, a bad type count, a misplaced record or a zero-sized member
 * record.
 */
#include "stored_type_library.h"

#include <windows.h>

#include <cstring>

namespace type_library_bytes {

namespace {

constexpr std::uint32_t kMagic = 0x5446534D;  // "MSFT"
constexpr std::size_t kHeaderBytes = 0x54;
constexpr std::uint32_t kHelpDllFlag = 0x100;  // one more field after the header
constexpr std::size_t kSegmentBytes = 16;
constexpr std::size_t kTypeInfoSegment = 0;
constexpr std::size_t kNameSegment = 7;
constexpr std::size_t kTypeRecordBytes = 0x64;
constexpr std::size_t kNameRecordHeader = 12;  // hash link, offset, length and hash

// Bounds-checked reads; any read outside the bytes spoils the whole result.
class Bytes {
 public:
  explicit Bytes(const std::string& bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  std::int32_t i32(std::size_t at) { return static_cast<std::int32_t>(read(at, 4)); }
  std::int16_t i16(std::size_t at) { return static_cast<std::int16_t>(read(at, 2)); }
  std::uint8_t u8(std::size_t at) { return static_cast<std::uint8_t>(read(at, 1)); }
  std::string text(std::size_t at, std::size_t length) {
    // The length is compared against the bytes that remain, not against at + length, so a huge
    // length cannot wrap past the check.
    if (at > bytes_.size() || length > bytes_.size() - at) {
      ok_ = false;
      return {};
    }
    return bytes_.substr(at, length);
  }

 private:
  std::uint32_t read(std::size_t at, std::size_t width) {
    if (at > bytes_.size() || width > bytes_.size() - at) {
      ok_ = false;
      return 0;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, bytes_.data() + at, width);  // the format is little-endian, as are we
    return value;
  }
  const std::string& bytes_;
  bool ok_ = true;
};

// A negative offset becomes the largest size_t, so reads through it fail the bounds check.
std::size_t at(std::int32_t offset) { return offset < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(offset); }

}  // namespace

std::vector<StoredType> ReadStoredTypes(const std::string& bytes) {
  Bytes in(bytes);
  if (static_cast<std::uint32_t>(in.i32(0)) != kMagic) return {};
  const std::uint32_t var_flags = static_cast<std::uint32_t>(in.i32(0x14));
  const std::int32_t type_count = in.i32(0x20);
  // One 4-byte offset per type follows the header. For example, with the flag clear and 3 types,
  // offsets is 0x54, segments is 0x60, and the name segment's entry is read at 0x60 + 7*16 = 0xD0.
  std::size_t offsets = kHeaderBytes + ((var_flags & kHelpDllFlag) != 0 ? 4 : 0);
  // A count above size/4 cannot fit its own offset table. Rejecting it also keeps 4 * type_count
  // from overflowing.
  if (!in.ok() || type_count < 0 || static_cast<std::size_t>(type_count) > bytes.size() / 4) return {};
  const std::size_t segments = offsets + 4 * static_cast<std::size_t>(type_count);
  const std::size_t type_table = at(in.i32(segments + kTypeInfoSegment * kSegmentBytes));
  const std::size_t name_table = at(in.i32(segments + kNameSegment * kSegmentBytes));

  std::vector<StoredType> types;
  for (std::int32_t t = 0; t < type_count && in.ok(); ++t) {
    const std::size_t record = type_table + at(in.i32(offsets + 4 * static_cast<std::size_t>(t)));
    // `record < type_table` catches a sum that wrapped around. The upper bound keeps the whole
    // fixed-size record inside the bytes.
    if (record < type_table || record > bytes.size() - kTypeRecordBytes) return {};
    StoredType type;
    type.kind = in.i32(record) & 0xF;
    const std::int32_t members = in.i32(record + 0x04);
    const std::int32_t elements = in.i32(record + 0x18);
    type.functions = elements & 0xFFFF;
    type.variables = (elements >> 16) & 0xFFFF;
    const std::size_t name = name_table + at(in.i32(record + 0x34));
    // The name's length byte sits at offset 8 of its name record, and the text follows the 12-byte
    // header.
    type.name = in.text(name + kNameRecordHeader, in.u8(name + 8));
    type.vtable_bytes = in.i16(record + 0x4E);

    const int member_count = type.functions + type.variables;
    if (member_count > 0 && members >= 0) {
      // A block of records, each starting with its size, then the members'
      // ids, name offsets and record offsets.
      const std::size_t block = at(members);
      const std::int32_t block_bytes = in.i32(block);
      if (block_bytes < 0) return {};
      // `end` is the first byte after the sized records, where the member ids start.
      const std::size_t end = block + 4 + static_cast<std::size_t>(block_bytes);
      for (std::size_t next = block + 4; next < end && in.ok();) {
        const std::size_t size = static_cast<std::size_t>(in.i32(next) & 0xFFFF);
        // A zero size would never advance `next`, so such a block is rejected.
        if (size == 0) return {};
        ++type.member_records;
        next += size;
      }
      for (int m = 0; m < member_count && in.ok(); ++m) {
        // The ids come first, then the name offsets. With 2 members, the ids sit at end and end+4,
        // and the name offsets at end+8 and end+12.
        type.member_ids.push_back(in.i32(end + 4 * static_cast<std::size_t>(m)));
        const std::int32_t member_name = in.i32(end + 4 * static_cast<std::size_t>(member_count + m));
        // A member without a name still gets an empty entry, so names stay aligned with
        // member_ids.
        if (member_name < 0) {
          type.member_names.emplace_back();
          continue;
        }
        const std::size_t entry = name_table + at(member_name);
        type.member_names.push_back(in.text(entry + kNameRecordHeader, in.u8(entry + 8)));
      }
    }
    types.push_back(type);
  }
  if (!in.ok()) return {};
  return types;
}

std::string TypeLibraryResource(const std::wstring& path, int id) {
  // Opened as a data file, the module's code does not run; only its resources are read.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return {};
  std::string bytes;
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"TYPELIB")) {
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    // The bytes are copied here because the resource data goes away with FreeLibrary. A missing
    // resource leaves the result empty.
    if (data != nullptr) bytes.assign(static_cast<const char*>(data), size);
  }
  FreeLibrary(module);
  return bytes;
}

}  // namespace type_library_bytes
