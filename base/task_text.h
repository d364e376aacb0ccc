#pragma once
// Owns one text from the task allocator (what the platform hands out as
// an LPOLESTR), freed with CoTaskMemFree on every way out.
#include <objbase.h>

#include <utility>

class TaskText {
 public:
  TaskText() noexcept = default;
  // Takes over `text`, which came from the task allocator.
  explicit TaskText(wchar_t* text) noexcept : text_(text) {}
  TaskText(TaskText&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  TaskText& operator=(TaskText&& other) noexcept {
    std::swap(text_, other.text_);
    return *this;
  }
  TaskText(const TaskText&) = delete;
  TaskText& operator=(const TaskText&) = delete;
  ~TaskText() { CoTaskMemFree(text_); }

  wchar_t* get() const noexcept { return text_; }
  // For an out parameter: frees the text held, then receives the callee's.
  wchar_t** put() noexcept {
    CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  // Hands the text to the caller, who frees it.
  wchar_t* release() noexcept { return std::exchange(text_, nullptr); }

 private:
  wchar_t* text_ = nullptr;
};
