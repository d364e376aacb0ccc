#pragma once
// The name/value pairs a registry script refers to as %name%. Pairs are kept
// in the order added and never merged: the first pair with a name wins.
#include <memory>

class CReplacementMap {
 public:
  CReplacementMap() = default;
  ~CReplacementMap() { Clear(); }
  CReplacementMap(const CReplacementMap&) = delete;
  CReplacementMap& operator=(const CReplacementMap&) = delete;

  // Copies both texts. False when either is null or memory runs out; the
  // map then holds exactly the pairs it held before.
  bool Add(const wchar_t* name, const wchar_t* value);
  // Value of the first pair whose name matches, ignoring case; null if none.
  const wchar_t* Lookup(const wchar_t* name) const;
  void Clear();

  int count() const { return count_; }

 private:
  using Text = std::unique_ptr<wchar_t[]>;
  std::unique_ptr<Text[]> names_;
  std::unique_ptr<Text[]> values_;
  int count_ = 0;
};
