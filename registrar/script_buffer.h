#pragma once
// The growing output of the expansion pass: UTF-16 text from the task
// allocator, NUL-terminated after every append, doubling as it fills.
#include <cstdint>

class CScriptBuffer {
 public:
  CScriptBuffer() = default;
  ~CScriptBuffer();
  CScriptBuffer(const CScriptBuffer&) = delete;
  CScriptBuffer& operator=(const CScriptBuffer&) = delete;

  // Allocates `capacity` units (at least 1) and starts an empty text.
  bool Allocate(std::int32_t capacity);
  // Appends `count` units; false when the text cannot grow.
  bool Append(const wchar_t* units, std::int32_t count);
  // Appends a whole text without its terminator; false for a null text.
  bool Append(const wchar_t* text);

  // Hands the text to the caller, who frees it with CoTaskMemFree.
  wchar_t* Detach();

  std::int32_t length() const { return length_; }
  std::int32_t capacity() const { return capacity_; }
  const wchar_t* text() const { return text_; }

 private:
  std::int32_t length_ = 0;
  std::int32_t capacity_ = 0;
  wchar_t* text_ = nullptr;
};
