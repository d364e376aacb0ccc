#pragma once
// A text from the task allocator, owned and freed with CoTaskMemFree.
#include <objbase.h>

#include <memory>

struct TaskMemFree {
  void operator()(wchar_t* text) const noexcept { CoTaskMemFree(text); }
};
using TaskText = std::unique_ptr<wchar_t, TaskMemFree>;
