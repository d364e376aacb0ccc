#include "launcher/compose_path.h"

#include <algorithm>
#include <vector>

namespace {

constexpr wchar_t kSeparator = L'\\';

// Normalises one collected piece in place; a lone separator leaves nothing
// to trim at the end, which is the refusal.
void trim_piece(std::wstring& piece) {
  std::replace(piece.begin(), piece.end(), L'/', kSeparator);
  if (piece.front() == kSeparator) piece.erase(0, 1);
  if (piece.empty()) throw PathRefused();
  if (piece.back() == kSeparator) piece.pop_back();
}

}  // namespace

std::wstring compose_path(const std::wstring& c1, const std::wstring& c2,
                          const std::wstring& c3, const std::wstring& c4,
                          const std::wstring& c5) {
  std::vector<std::wstring> pieces;
  for (const std::wstring* c : {&c1, &c2, &c3, &c4, &c5}) {
    if (!c->empty()) pieces.push_back(*c);
  }

  std::wstring path;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    trim_piece(pieces[i]);
    if (i != 0) path += kSeparator;
    path += pieces[i];
  }
  return path;
}
