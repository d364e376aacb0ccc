/*
 * Keeps one task-allocator text with its length and capacity in units; length stays below capacity
 * so a terminator always fits. Allocate must come first. Append grows the block by doubling and
 * copies at its end. Detach hands the block out and leaves the object empty, so the destructor
 * then frees nothing.
 */
#include "registrar/script_buffer.h"

#include <objbase.h>

#include <cstring>
#include <cwchar>

namespace {

// Beyond this a doubled capacity, in bytes, no longer fits 32 bits.
constexpr std::int32_t kLargestCapacityToDouble = 0x3FFFFFFF;

}  // namespace

CScriptBuffer::~CScriptBuffer() { CoTaskMemFree(text_); }

bool CScriptBuffer::Allocate(std::int32_t capacity) {
  // A second Allocate without Detach is refused, so a live block is never lost.
  if (text_ != nullptr || capacity < 1 || capacity > kLargestCapacityToDouble + 1) return false;
  text_ = static_cast<wchar_t*>(CoTaskMemAlloc(static_cast<SIZE_T>(capacity) * sizeof(wchar_t)));
  if (text_ == nullptr) return false;
  capacity_ = capacity;
  length_ = 0;
  text_[0] = L'\0';
  return true;
}

bool CScriptBuffer::Append(const wchar_t* units, std::int32_t count) {
  if (text_ == nullptr || units == nullptr || count < 0) return false;
  const std::int64_t needed = static_cast<std::int64_t>(length_) + count + 1;
  std::int32_t grown = capacity_;
  // With capacity 1000, length 990 and 20 new units, needed is 1011, so the block doubles once to
  // 2000.
  while (needed >= grown) {
    if (grown > kLargestCapacityToDouble) return false;
    grown *= 2;
  }
  if (grown != capacity_) {
    void* moved = CoTaskMemRealloc(text_, static_cast<SIZE_T>(grown) * sizeof(wchar_t));
    if (moved == nullptr) return false;
    text_ = static_cast<wchar_t*>(moved);
    capacity_ = grown;
  }
  std::memcpy(text_ + length_, units, static_cast<std::size_t>(count) * sizeof(wchar_t));
  length_ += count;
  text_[length_] = L'\0';
  return true;
}

bool CScriptBuffer::Append(const wchar_t* text) {
  if (text == nullptr) return false;
  const std::size_t units = std::wcslen(text);
  if (units > static_cast<std::size_t>(kLargestCapacityToDouble)) return false;
  return Append(text, static_cast<std::int32_t>(units));
}

wchar_t* CScriptBuffer::Detach() {
  wchar_t* text = text_;
  text_ = nullptr;
  length_ = 0;
  capacity_ = 0;
  return text;
}
