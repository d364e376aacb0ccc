#pragma once
// A text of the launcher core that starts as a constant ("ODD_PATH", "No
// Version") and owns memory only once another text is stored or a caller
// needs it as a std::wstring: a new control costs no heap for its starting
// texts.
#include <string>
#include <string_view>
#include <utility>

class RecordText {
 public:
  explicit RecordText(const wchar_t* initial) noexcept : initial_(initial) {}
  RecordText(const RecordText&) = default;
  RecordText& operator=(const RecordText&) = default;

  RecordText& operator=(std::wstring text) noexcept {
    owned_ = std::move(text);
    initial_ = nullptr;
    return *this;
  }

  // The text as a string; the first call on a starting text copies it
  // (may throw std::bad_alloc).
  const std::wstring& str() const {
    if (initial_ != nullptr) {
      owned_.assign(initial_);
      initial_ = nullptr;
    }
    return owned_;
  }
  operator const std::wstring&() const { return str(); }

  const wchar_t* c_str() const noexcept { return initial_ != nullptr ? initial_ : owned_.c_str(); }
  std::wstring_view view() const noexcept {
    return initial_ != nullptr ? std::wstring_view(initial_) : std::wstring_view(owned_);
  }
  bool empty() const noexcept { return view().empty(); }
  std::size_t size() const noexcept { return view().size(); }
  void clear() noexcept {
    owned_.clear();
    initial_ = nullptr;
  }

  friend bool operator==(const RecordText& a, std::wstring_view b) noexcept { return a.view() == b; }
  friend bool operator!=(const RecordText& a, std::wstring_view b) noexcept { return a.view() != b; }

 private:
  // Either initial_ is the text (a constant) or owned_ is.
  mutable const wchar_t* initial_;
  mutable std::wstring owned_;
};
